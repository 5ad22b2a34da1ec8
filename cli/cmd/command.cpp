/*
 * Answers lookups on the command tree and holds the flag values of one parsed command. An
 * Invocation starts with a slot per declared flag, filled with its default; the parser overwrites
 * the slots of flags that were given, and runners read them by name.
 */
#include "cli/cmd/command.h"

#include <algorithm>

namespace tool::cmd {

// Keeps pointers to both commands, not copies, so the command tree must outlive the invocation.
Invocation::Invocation(const Command& root, const Command& command, std::vector<std::string> path)
    : root_(&root), command_(&command), path_(std::move(path)) {
  for (const Flag& flag : command.flags) {
    Value& slot = values_[flag.name];
    slot.text = flag.default_text;
    slot.integer = flag.default_integer;
  }
}

std::string Invocation::path_text() const {
  std::string text;
  for (const std::string& word : path_) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// The fallback is static because callers receive references into it, which must stay valid after
// the return.
const Invocation::Value& Invocation::value(std::string_view flag) const {
  static const Value empty;
  auto found = values_.find(flag);
  return found == values_.end() ? empty : found->second;
}

const std::string& Invocation::text(std::string_view flag) const { return value(flag).text; }
bool Invocation::toggle(std::string_view flag) const { return value(flag).toggle; }
std::int64_t Invocation::integer(std::string_view flag) const { return value(flag).integer; }
const std::vector<std::string>& Invocation::items(std::string_view flag) const { return value(flag).items; }

// Searches direct children only, by exact name or alias; the first match wins.
const Command* Command::find_subcommand(std::string_view word) const {
  for (const Command& sub : subcommands) {
    if (sub.name == word || std::find(sub.aliases.begin(), sub.aliases.end(), word) != sub.aliases.end())
      return &sub;
  }
  return nullptr;
}

const Flag* Command::find_flag(std::string_view long_name) const {
  for (const Flag& flag : flags) {
    if (flag.name == long_name) return &flag;
  }
  return nullptr;
}

// '\0' marks a flag without a shorthand, so it must not match even when asked for.
const Flag* Command::find_shorthand(char letter) const {
  for (const Flag& flag : flags) {
    if (flag.shorthand != '\0' && flag.shorthand == letter) return &flag;
  }
  return nullptr;
}

// The flag factories set only what their kind uses; the remaining fields keep the defaults of
// Flag.
Flag text_flag(std::string name, std::string help, std::string default_text) {
  return Flag{.name = std::move(name), .kind = FlagKind::text, .help = std::move(help),
              .default_text = std::move(default_text)};
}

Flag toggle_flag(std::string name, std::string help, char shorthand) {
  return Flag{.name = std::move(name), .shorthand = shorthand, .kind = FlagKind::toggle, .help = std::move(help)};
}

Flag integer_flag(std::string name, std::string help, std::int64_t default_integer, char shorthand) {
  return Flag{.name = std::move(name), .shorthand = shorthand, .kind = FlagKind::integer, .help = std::move(help),
              .default_integer = default_integer};
}

Flag text_list_flag(std::string name, std::string help) {
  return Flag{.name = std::move(name), .kind = FlagKind::text_list, .help = std::move(help)};
}

}  // namespace tool::cmd
