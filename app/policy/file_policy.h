// file-policy.toml as the application keeps it: the paths the agent may read and write,
// stored exactly as given, and the application's own list of paths it never lets the
// user allow (the daemon refuses a longer list at transfer time whatever this file says).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tool/cli_error.h"
#include "platform/invocation.h"

namespace app::policy::file {

struct FileFile {
  std::vector<std::string> read_allow;
  std::vector<std::string> write_allow;
  bool operator==(const FileFile&) const = default;
};

// {"read_allow", "write_allow", "transfer_dir", "protected_fragments", "protected_basenames"}.
struct FilePolicyView {
  FileFile file;
  std::string transfer_dir;
  platform::Json to_json() const;
};

FileFile load(const std::filesystem::path& file);
std::expected<FileFile, tool::CliError> load_for_change(const std::filesystem::path& file);
std::expected<void, tool::CliError> save(const std::filesystem::path& file, const FileFile& content);
FilePolicyView view(const std::filesystem::path& file);

// A protected entry is refused before the file is read; otherwise the entry joins the
// lists the flags name (once each) and the file is written.
std::expected<void, tool::CliError> add_path(const std::filesystem::path& file, const std::string& entry, bool read,
                                            bool write);
// Drops every equal entry from both lists; writes the file either way.
std::expected<void, tool::CliError> remove_path(const std::filesystem::path& file, const std::string& entry);

// A fragment found in the lower-cased entry, or a last component equal to a protected
// file name (case kept). The entry is checked as given: nothing is expanded or resolved.
bool is_protected(const std::string& entry);

const std::vector<std::string>& protected_fragments();
const std::vector<std::string>& protected_basenames();

// <home>/kestrelon-transfer as text, bad UTF-8 replaced; shown only, never created.
std::string transfer_dir();

}  // namespace app::policy::file
