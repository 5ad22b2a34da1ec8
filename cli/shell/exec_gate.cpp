#include "cli/shell/exec_gate.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "cli/shell/builtin_refusals.h"
#include "cli/shell/command_split.h"

namespace tool::shell {

namespace {

constexpr std::string_view kToolName = "kestrelon";

std::string_view path_base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

ExecDecision refuse(std::string reason) { return {false, std::move(reason)}; }

// The words after quote removal, for a command with quoting, where they differ from
// its text.
std::string joined_values(const SimpleCommand& command) {
  std::string joined;
  for (const auto& word : command.words) {
    if (!joined.empty()) joined += ' ';
    joined += word.value;
  }
  return joined;
}

// The line's first word as written, past words that hold "=" and neither "/" nor "\\";
// its base name. Judged besides the parsed program, so either one being interactive
// refuses the line.
// The characters of base::kWhiteSpace, tested without a search through them.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_white(std::string_view text) {
  std::size_t from = 0;
  std::size_t to = text.size();
  while (from < to && is_white(text[from])) ++from;
  while (to > from && is_white(text[to - 1])) --to;
  return text.substr(from, to - from);
}

std::string_view first_word_base_name(std::string_view line) {
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && is_white(line[at])) ++at;
    if (at == line.size()) return {};
    // One pass over the word: where it ends, where its base name begins, what it holds.
    std::size_t end = at;
    std::size_t base = at;
    bool assigns = false;
    bool slashed = false;
    for (; end < line.size() && !is_white(line[end]); ++end) {
      const char c = line[end];
      if (c == '=') {
        assigns = true;
      } else if (c == '/') {
        slashed = true;
        base = end + 1;
      } else if (c == '\\') {
        slashed = true;
      }
    }
    if (!assigns || slashed) return line.substr(base, end - base);
    at = end;
  }
}

// The command's text is a stretch of `line` itself, so whatever is found in it is found
// in the line.
bool stands_in(const SimpleCommand& command, std::string_view line) {
  const std::less_equal<const char*> before_or_at;
  return command.verbatim && before_or_at(line.data(), command.text.data()) &&
         before_or_at(command.text.data() + command.text.size(), line.data() + line.size());
}

bool is_help(std::string_view word) { return word == "-h" || word == "--help"; }

// `policy`, `policy file`, `policy exec list`, …: forms that only show the policy.
bool is_read_only_policy(const ShellWords& words, std::size_t after_policy) {
  std::vector<std::string_view> rest;
  for (std::size_t at = after_policy; at < words.size(); ++at) {
    if (!is_help(words[at].value)) rest.push_back(words[at].value);
  }
  if (rest.empty()) return true;
  if (rest[0] != "file" && rest[0] != "exec") return false;
  return rest.size() == 1 || (rest.size() == 2 && (rest[1] == "list" || rest[1] == "show"));
}

// The tool's commands that would change what the agent may do: the policy editors and
// a (re)start of the daemon (which could add --yolo).
std::string_view self_widening(const SimpleCommand& command) {
  const auto& words = command.words;
  if (command.program_name != kToolName) return {};
  for (std::size_t at = command.program + 1; at < words.size(); ++at) {
    const std::string_view word = words[at].value;
    if (word == "agent-shell") {
      return "the agent shell daemon is started by the user, not through the agent shell";
    }
    if (word == "policy" && !is_read_only_policy(words, at + 1)) {
      return "policy changes are made by the user, not through the agent shell";
    }
  }
  return {};
}

// Outside single quotes the line holds no character that could chain or redirect.
bool free_of_shell_syntax(std::string_view line) {
  bool quoted = false;
  for (const char c : line) {
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && std::string_view(";&|<>()$`\n\r").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A single invocation of the tool's read-only policy commands, with nothing around it.
bool is_self_manage(std::string_view line, const SimpleCommands& commands) {
  if (commands.size() != 1 || !free_of_shell_syntax(line)) return false;
  const SimpleCommand& command = commands.front();
  if (command.has_redirection || command.has_substitution) return false;
  const auto& words = command.words;
  std::size_t at = 0;
  while (at < words.size() && words[at].value.find('=') != std::string_view::npos &&
         words[at].value.find_first_of("/\\") == std::string_view::npos) {
    ++at;
  }
  if (at + 1 >= words.size() || at != command.program) return false;
  return path_base_name(words[at].value) == kToolName && words[at + 1].value == "policy" &&
         is_read_only_policy(words, at + 2);
}

}  // namespace

ExecDecision decide_exec(std::string_view command, const RuleList& allow, const RuleList& deny,
                         const RedirectionScope& targets) {
  const std::string_view line = trim_white(command);
  if (line.empty()) return refuse("empty command");
  // Split as the shell will read it: a vertical tab, form feed or carriage return around
  // the line is no blank to the shell but part of a word, so it is not trimmed away here.
  auto split = split_command_line(command);
  if (!split) return refuse("cannot check this command line: " + split.error().message);
  const auto& commands = split->commands;
  if (const auto first = first_word_base_name(line); is_builtin_interactive(first)) {
    return refuse(fmt::format("{} is interactive or privileged and is never run here", first));
  }

  for (const auto& piece : commands) {
    if (is_builtin_interactive(piece.program_name)) {
      return refuse(fmt::format("{} is interactive or privileged and is never run here", piece.program_name));
    }
  }

  // A command standing in the line as written was searched with the line; the others
  // (made by eval, sh -c or a backquote, or written with more blanks) and the words of
  // each after quote removal are searched on their own.
  std::string_view label = builtin_destructive_label(line);
  for (auto piece = commands.begin(); label.empty() && piece != commands.end(); ++piece) {
    if (!stands_in(*piece, line)) label = builtin_destructive_label(piece->text);
    if (label.empty() && piece->has_quoting) label = builtin_destructive_label(joined_values(*piece));
  }
  if (!label.empty()) return refuse(fmt::format("matches the built-in destructive pattern \"{}\"", label));

  for (const auto& piece : commands) {
    if (const auto why = self_widening(piece); !why.empty()) return refuse(std::string(why));
  }
  if (is_self_manage(line, commands)) return {true, {}};

  bool denied = deny.matches(line);
  for (auto piece = commands.begin(); !denied && !deny.empty() && piece != commands.end(); ++piece) {
    const bool found_with_the_line = deny.position_free() && stands_in(*piece, line);
    denied = !found_with_the_line && deny.matches(piece->text);
    if (!denied && piece->has_quoting) denied = deny.matches(joined_values(*piece));
  }
  if (denied) return refuse("matches a deny rule");

  if (allow.empty()) return refuse("no allow rules are set, so every command is refused");
  // Each simple command on its own: the line as a whole, its comments included, admits
  // nothing.
  for (const auto& piece : commands) {
    if (!allow.admits(piece)) return refuse(fmt::format("no allow rule admits \"{}\"", piece.text));
  }
  if (commands.empty()) return refuse("nothing to run");
  if (auto why = redirection_refusal(*split, targets); !why.empty()) return refuse(std::move(why));
  return {true, {}};
}

}  // namespace tool::shell
