// Whether a command's program word names the running tool itself, found as the shell
// finds a program: an absolute path as it stands, a bare name through the search path
// the shell gets (a relative entry from the folder the command starts in). Files are
// compared by device and inode, so another program named like the tool (a copy the agent
// planted, a folder of its own early in a search path) never passes for it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace tool::shell {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The program this process runs; none when it cannot be known.
std::optional<FileIdentity> running_program();

struct ProgramSearch {
  std::string_view path;         // the shell's PATH; empty: nothing is found by name
  std::string_view working_dir;  // where relative entries lead; empty: this process's folder
};

// The file `word` runs as a program; none when it runs none, or a word with a "/" that
// is not absolute names it (the folder it is relative to is the agent's to choose).
std::optional<FileIdentity> program_file(std::string_view word, const ProgramSearch& search);

}  // namespace tool::shell
