// The tool's command tree as data: each command names its flags, its rule for
// positional words and the function that runs it. The tree is built in cli/cmd/tree.cpp
// from one factory per command file; parsing and help read only this description.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tool::cmd {

enum class FlagKind {
  text,       // --name value, --name=value
  toggle,     // --name, or --name=true / --name=false; never takes the next word
  integer,    // decimal, 64-bit
  text_list,  // repeatable; every occurrence kept whole and in order
};

struct Flag {
  std::string name;  // without the leading dashes
  char shorthand = '\0';
  FlagKind kind = FlagKind::text;
  std::string help;
  std::string default_text;
  std::int64_t default_integer = 0;
};

struct ArgRule {
  enum class Kind { any, none, exactly, at_most, at_least };
  Kind kind = Kind::any;
  int count = 0;

  static ArgRule any() { return {}; }
  static ArgRule none() { return {Kind::none, 0}; }
  static ArgRule exactly(int n) { return {Kind::exactly, n}; }
  static ArgRule at_most(int n) { return {Kind::at_most, n}; }
  static ArgRule at_least(int n) { return {Kind::at_least, n}; }
};

struct CommandError {
  std::string message;
};

inline std::unexpected<CommandError> command_failure(std::string message) {
  return std::unexpected(CommandError{std::move(message)});
}

using Result = std::expected<void, CommandError>;

struct Command;

// A command as the parser selected it, with its flag values and positional words.
class Invocation {
 public:
  struct Value {
    std::string text;
    bool toggle = false;
    std::int64_t integer = 0;
    std::vector<std::string> items;
  };

  Invocation(const Command& root, const Command& command, std::vector<std::string> path);

  const Command& root() const { return *root_; }
  const Command& command() const { return *command_; }
  // The command's words after the program name ("room join"); empty for the root.
  const std::vector<std::string>& path() const { return path_; }
  std::string path_text() const;

  const std::vector<std::string>& args() const { return args_; }
  std::vector<std::string>& mutable_args() { return args_; }

  // Values of declared flags (their defaults when not given). Asking for a flag the
  // command does not declare is a programming error and answers an empty value.
  const std::string& text(std::string_view flag) const;
  bool toggle(std::string_view flag) const;
  std::int64_t integer(std::string_view flag) const;
  const std::vector<std::string>& items(std::string_view flag) const;

  // Storage for the parser; one entry per declared flag, made before parsing.
  Value& value_slot(const std::string& flag) { return values_[flag]; }

 private:
  const Value& value(std::string_view flag) const;

  const Command* root_;
  const Command* command_;
  std::vector<std::string> path_;
  std::vector<std::string> args_;
  std::map<std::string, Value, std::less<>> values_;
};

using Runner = std::function<Result(const Invocation&)>;

struct Command {
  std::string name;
  std::vector<std::string> aliases;
  std::string args_usage;  // after the name in the use line: "<invite-code>", "[prompt...]"
  std::string short_help;
  std::string long_help;   // shown in the command's own help; the short help when empty
  std::vector<Flag> flags;
  ArgRule args = ArgRule::any();
  Runner run;  // empty for a group: alone it shows its help
  std::vector<Command> subcommands;

  const Command* find_subcommand(std::string_view word) const;
  const Flag* find_flag(std::string_view long_name) const;
  const Flag* find_shorthand(char letter) const;
};

// Shorthands for declaring flags.
Flag text_flag(std::string name, std::string help, std::string default_text = {});
Flag toggle_flag(std::string name, std::string help, char shorthand = '\0');
Flag integer_flag(std::string name, std::string help, std::int64_t default_integer, char shorthand = '\0');
Flag text_list_flag(std::string name, std::string help);

}  // namespace tool::cmd
