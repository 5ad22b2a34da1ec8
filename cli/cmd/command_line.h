// Reads the process arguments against the command tree: picks the command, parses its
// flags and checks its positional words.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "cli/cmd/command.h"

namespace tool::cmd {

struct ParsedCommandLine {
  Invocation invocation;
  bool help = false;  // -h/--help was given: show the command's help instead of running it
};

// `words` are the arguments after the program name. Words are matched against
// subcommand names (and aliases, exactly) only while descending from the root; the
// first word that names none, and everything after it, are the command's positional
// words, each reaching the command exactly as typed. Flags may stand anywhere and belong
// to the selected command; after "--" every word is positional.
std::expected<ParsedCommandLine, CommandError> parse_command_line(const Command& root,
                                                                  const std::vector<std::string>& words);

}  // namespace tool::cmd
