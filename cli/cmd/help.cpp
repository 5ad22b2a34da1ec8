/*
 * Builds a help page as one string and leaves the printing to the caller. Aliases and subcommands
 * get a section when the command has them, while the Flags section is there for every command
 * because -h, --help is added to it. Column widths come from the longest entry of the list being
 * shown.
 */
#include "cli/cmd/help.h"

#include <algorithm>

#include <fmt/format.h>

namespace tool::cmd {

namespace {

// Four spaces stand in for a missing shorthand, the width of "-n, ", so the long names line up:
// "-n, --lines int" and "    --agent text".
std::string flag_label(const Flag& flag) {
  std::string label = flag.shorthand != '\0' ? fmt::format("-{}, ", flag.shorthand) : std::string(4, ' ');
  label += "--" + flag.name;
  switch (flag.kind) {
    case FlagKind::text:
    case FlagKind::text_list: label += " text"; break;
    case FlagKind::integer: label += " int"; break;
    case FlagKind::toggle: break;
  }
  return label;
}

// An empty or zero default is left out: an integer flag with default 40 gets "(default 40)", one
// with 0 gets no suffix.
std::string flag_description(const Flag& flag) {
  std::string text = flag.help;
  if (flag.kind == FlagKind::text_list) text += " (repeatable)";
  if (flag.kind == FlagKind::text && !flag.default_text.empty()) text += fmt::format(" (default \"{}\")", flag.default_text);
  if (flag.kind == FlagKind::integer && flag.default_integer != 0) text += fmt::format(" (default {})", flag.default_integer);
  return text;
}

}  // namespace

std::string help_text(const Command& root, const Command& command, const std::vector<std::string>& path) {
  std::string full = root.name;
  for (const std::string& word : path) full += " " + word;

  std::string text = (command.long_help.empty() ? command.short_help : command.long_help) + "\n\nUsage:\n";
  if (command.run) {
    text += "  " + full;
    if (!command.args_usage.empty()) text += " " + command.args_usage;
    text += " [flags]\n";
  }
  if (!command.subcommands.empty()) text += "  " + full + " [command]\n";

  if (!command.aliases.empty()) {
    text += "\nAliases:\n  " + command.name;
    for (const std::string& alias : command.aliases) text += ", " + alias;
    text += "\n";
  }

  if (!command.subcommands.empty()) {
    size_t width = 0;
    for (const Command& sub : command.subcommands) width = std::max(width, sub.name.size());
    text += "\nAvailable Commands:\n";
    for (const Command& sub : command.subcommands)
      text += fmt::format("  {:<{}}  {}\n", sub.name, width, sub.short_help);
  }

  // Rows are gathered first because the width must be known before the first one is written. With
  // labels of 16, 12 and 10 characters, each is padded to 16 and its description follows 3 spaces
  // later.
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Flag& flag : command.flags) rows.emplace_back(flag_label(flag), flag_description(flag));
  rows.emplace_back("-h, --help", "help for " + (path.empty() ? root.name : path.back()));
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  text += "\nFlags:\n";
  for (const auto& [label, description] : rows) text += fmt::format("  {:<{}}   {}\n", label, width, description);

  if (!command.subcommands.empty())
    text += fmt::format("\nUse \"{} [command] --help\" for more information about a command.\n", full);
  return text;
}

}  // namespace tool::cmd
