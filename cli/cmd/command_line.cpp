/*
 * Turns the words after the program name into a selected command with its flag values and
 * positional words. One pass over the words picks the command and separates flags from positional
 * words; the flag words are then normalised and given to CLI11, which writes straight into the
 * invocation's slots. The number of positional words is checked last, and not at all when help was
 * asked for.
 */
#include "cli/cmd/command_line.h"

#include <algorithm>
#include <exception>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "base/go_format.h"

namespace tool::cmd {

namespace {

// `command` points into the caller's tree; the other members own copies of the words.
struct Selection {
  const Command* command = nullptr;
  std::vector<std::string> path;
  std::vector<std::string> flag_words;  // flags and the values they take, in order
  // Kept out of the flag parser, which reads a word in brackets as a list: the command
  // gets every positional word exactly as typed, those after "--" included.
  std::vector<std::string> args;
};

// Whether `word` is a flag of `command` that takes the next word as its value, so that
// value is never mistaken for a subcommand name.
bool takes_next_word(const Command& command, std::string_view word) {
  const Flag* flag = nullptr;
  if (word.starts_with("--")) {
    if (word.find('=') != std::string_view::npos) return false;
    flag = command.find_flag(word.substr(2));
  } else if (word.size() == 2) {
    // Only a dash and a single letter is looked up as a shorthand. An unknown flag finds nothing
    // and so claims no value.
    flag = command.find_shorthand(word[1]);
  }
  return flag != nullptr && flag->kind != FlagKind::toggle;
}

// Walks down the tree while words name subcommands. "byoa rm x" selects remove with path {"byoa",
// "remove"} and args {"x"}. Whether a flag takes a value is judged by the command reached so far,
// so the position of a flag matters.
Selection select_command(const Command& root, const std::vector<std::string>& words) {
  Selection selection{.command = &root};
  bool descending = true;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      selection.args.insert(selection.args.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      break;
    }
    // A lone "-" is too short to be a flag and is handled as an ordinary word.
    if (word.size() > 1 && word.front() == '-') {
      selection.flag_words.push_back(word);
      // The next word is taken whatever it looks like: in "--prefix --force" the text "--force"
      // becomes the prefix.
      if (takes_next_word(*selection.command, word) && i + 1 < words.size())
        selection.flag_words.push_back(words[++i]);
      continue;
    }
    if (descending) {
      if (const Command* sub = selection.command->find_subcommand(word)) {
        selection.command = sub;
        selection.path.push_back(sub->name);
        continue;
      }
      // The first word that is no subcommand ends the descent for good, so a later word that
      // happens to equal a subcommand name stays an argument.
      descending = false;
    }
    selection.args.push_back(word);
  }
  return selection;
}

// The parser's own texts for a missing value are obscure; name the flag instead. A
// value may be empty ("--agent=" or "--agent ''"), but it must be there.
std::expected<std::vector<std::string>, CommandError> spell_out_values(const Command& command,
                                                                       const std::vector<std::string>& flag_words) {
  std::vector<std::string> words;
  for (size_t i = 0; i < flag_words.size(); ++i) {
    const std::string& word = flag_words[i];
    const size_t equals = word.find('=');
    if (word.starts_with("--") && equals != std::string::npos) {
      // The name lies between the dashes and the '='. In "--set=model=x" the '=' is at 5, so three
      // characters from 2 give "set", and the value pushed below is "model=x". A toggle such as
      // "--force=false" is left whole for the parser.
      const Flag* flag = command.find_flag(std::string_view(word).substr(2, equals - 2));
      if (flag != nullptr && flag->kind != FlagKind::toggle) {
        words.push_back(word.substr(0, equals));
        words.push_back(word.substr(equals + 1));
        continue;
      }
    }
    words.push_back(word);
    if (takes_next_word(command, word)) {
      if (i + 1 == flag_words.size()) return std::unexpected(CommandError{"flag needs an argument: " + word});
      words.push_back(flag_words[++i]);
    }
  }
  return words;
}

// Builds the name list CLI11 expects, for example "-n,--name", or just "--name" without a
// shorthand.
std::string option_names(const Flag& flag) {
  std::string names = "--" + flag.name;
  if (flag.shorthand != '\0') names = fmt::format("-{},{}", flag.shorthand, names);
  return names;
}

// Binds each declared flag to its slot in the invocation, so a flag that is not given keeps the
// default already there. The slots are map entries, whose addresses stay put while the parser
// holds references to them.
std::expected<void, CommandError> parse_flags(const Selection& selection, Invocation& invocation, bool& help) {
  auto words = spell_out_values(invocation.command(), selection.flag_words);
  if (!words) return std::unexpected(words.error());

  CLI::App app;
  // Removes CLI11's own help flag, which would end parsing with an exception. The one added below
  // just sets `help`, and the caller decides what follows.
  app.set_help_flag();
  // Only flags reach the parser, so extras are flags the command does not know; they are
  // reported by name.
  app.allow_extras();
  for (const Flag& flag : invocation.command().flags) {
    Invocation::Value& slot = invocation.value_slot(flag.name);
    const std::string names = option_names(flag);
    switch (flag.kind) {
      case FlagKind::text:
        app.add_option(names, slot.text)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        break;
      case FlagKind::toggle:
        app.add_flag(names, slot.toggle)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        break;
      case FlagKind::integer:
        app.add_option(names, slot.integer)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        break;
      case FlagKind::text_list:
        // Each occurrence takes exactly one value and all are kept: "--set a=1 --set b=2" gives
        // two items.
        app.add_option(names, slot.items)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        break;
    }
  }
  app.add_flag("-h,--help", help);

  // The parser takes its words last-first.
  std::vector<std::string> reversed(words->rbegin(), words->rend());
  try {
    // Text that does not fit its slot, such as letters for an integer flag, arrives here as a
    // ParseError and becomes an ordinary command error.
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return std::unexpected(CommandError{error.what()});
  } catch (const std::exception& error) {
    return std::unexpected(CommandError{error.what()});
  }
  // Only the first unknown flag is reported, even if there are several.
  if (const std::vector<std::string> unknown = app.remaining(); !unknown.empty())
    return std::unexpected(CommandError{"unknown flag: " + unknown.front()});
  return {};
}

// Compares the number of positional words with the command's rule. Under `none` an extra word is
// reported as an unknown command, because on a group it is most likely a mistyped subcommand.
std::expected<void, CommandError> check_args(const Invocation& invocation) {
  const ArgRule rule = invocation.command().args;
  const auto count = static_cast<int>(invocation.args().size());
  switch (rule.kind) {
    case ArgRule::Kind::any: return {};
    case ArgRule::Kind::none:
      if (count == 0) return {};
      return std::unexpected(CommandError{
          fmt::format("unknown command {} for {}", base::go::quote(invocation.args().front()),
                      base::go::quote(invocation.path().empty()
                                          ? invocation.root().name
                                          : invocation.root().name + " " + invocation.path_text()))});
    case ArgRule::Kind::exactly:
      if (count == rule.count) return {};
      return std::unexpected(CommandError{fmt::format("accepts {} arg(s), received {}", rule.count, count)});
    case ArgRule::Kind::at_most:
      if (count <= rule.count) return {};
      return std::unexpected(CommandError{fmt::format("accepts at most {} arg(s), received {}", rule.count, count)});
    case ArgRule::Kind::at_least:
      if (count >= rule.count) return {};
      return std::unexpected(
          CommandError{fmt::format("requires at least {} arg(s), only received {}", rule.count, count)});
  }
  return {};
}

}  // namespace

std::expected<ParsedCommandLine, CommandError> parse_command_line(const Command& root,
                                                                  const std::vector<std::string>& words) {
  Selection selection = select_command(root, words);
  ParsedCommandLine parsed{Invocation(root, *selection.command, std::move(selection.path))};
  // Path and args are moved out of the selection, but parse_flags still needs it for flag_words,
  // which stay untouched.
  parsed.invocation.mutable_args() = std::move(selection.args);
  if (auto flags = parse_flags(selection, parsed.invocation, parsed.help); !flags)
    return std::unexpected(flags.error());
  // Returning before check_args lets "byoa remove --help" work without an agent id. Flag errors
  // are still reported first.
  if (parsed.help) return parsed;
  if (auto args = check_args(parsed.invocation); !args) return std::unexpected(args.error());
  return parsed;
}

}  // namespace tool::cmd
