#include "cli/shell/exec_gate/exec_gate.h"

#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "cli/shell/exec_gate/builtin_refusals.h"
#include "cli/shell/exec_gate/line_reader.h"
#include "cli/shell/exec_gate/program_words.h"
#include "cli/shell/exec_gate/redirection_check.h"

namespace tool::shell {

namespace {

constexpr std::string_view kToolName = "kestrelon";

ExecDecision refused(std::string reason) { return {false, std::move(reason)}; }

// The characters of base::kWhiteSpace, tested without a search through them.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_white(std::string_view text) {
  std::size_t from = 0;
  std::size_t to = text.size();
  while (from < to && is_white(text[from])) ++from;
  while (to > from && is_white(text[to - 1])) --to;
  return text.substr(from, to - from);
}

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

// The command's text is a stretch of `line` itself, so whatever is found in it is found
// in the line.
bool stands_in(const SimpleCommand& command, std::string_view line) {
  const std::less_equal<const char*> before_or_at;
  return command.verbatim && before_or_at(line.data(), command.text.data()) &&
         before_or_at(command.text.data() + command.text.size(), line.data() + line.size());
}

// The line's first command's first word past those that hold "=" and neither "/" nor
// "\\", by its base name: so `P=/usr/bin/vim ls` is judged as vim too.
std::string_view first_word_base_name(const SimpleCommand& command) {
  for (const auto& word : command.words) {
    const std::string_view text = word.value;
    if (text.find('=') == std::string_view::npos || text.find_first_of("/\\") != std::string_view::npos) {
      return base_name(text);
    }
  }
  return {};
}

std::string interactive(std::string_view program) {
  return fmt::format("{} is interactive or privileged and is never run here", program);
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
// a (re)start of the daemon (which could add --yolo). Their words must be written out:
// one known only when the line runs could be either.
std::string_view self_widening(const SimpleCommand& command) {
  if (command.program_name != kToolName) return {};
  const auto& words = command.words;
  for (std::size_t at = command.program + 1; at < words.size(); ++at) {
    if (words[at].computed()) return "the tool's own commands are not run with words computed when the command runs";
  }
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

// A single invocation of the tool's read-only policy commands, with nothing around it,
// by a program word the shell resolves to the running tool itself.
bool is_read_only_tool_call(const CommandLine& line, const ExecScope& scope) {
  if (!line.lone_command || !line.redirections.empty() || !scope.tool) return false;
  const SimpleCommand& command = line.commands.front();
  const auto& words = command.words;
  if (command.assignments != 0 || command.program != 0 || command.has_redirection || words.size() < 2) return false;
  for (const auto& word : words) {
    if (word.computed()) return false;
  }
  if (command.program_name != kToolName || words[1].value != "policy" || !is_read_only_policy(words, 2)) return false;
  return program_file(words[0].value, {scope.search_path, scope.working_dir}) == scope.tool;
}

// The built-in refusals of one command: its program, the destructive patterns in its
// text and words where the line does not show them, and the tool's self-widening
// commands. `in_line`: its text stands in the line (stands_in).
std::string builtin_refusal(const SimpleCommand& command, bool in_line) {
  if (is_builtin_interactive(command.program_key)) return interactive(command.program_name);
  std::string_view label;
  if (!in_line) label = builtin_destructive_label(command.text);
  if (label.empty() && command.has_quoting) label = builtin_destructive_label(joined_values(command));
  if (!label.empty()) return fmt::format("matches the built-in destructive pattern \"{}\"", label);
  const std::string_view widening = self_widening(command);
  return widening.empty() ? std::string() : std::string(widening);  // most commands: no text to copy
}

// A deny rule found in the command's text where the line's own search could miss it
// (anchored rules, texts not in the line), or in its words after quote removal.
bool denied(const SimpleCommand& command, bool in_line, const RuleList& deny) {
  if (deny.empty()) return false;
  const bool found_with_the_line = deny.position_free() && in_line;
  if (!found_with_the_line && deny.matches(command.text)) return true;
  return command.has_quoting && deny.matches(joined_values(command));
}

}  // namespace

ExecScope daemon_scope(const FilePolicy& files, std::string_view working_dir) {
  const char* path = std::getenv("PATH");
  return {files, working_dir, path != nullptr ? std::string_view(path) : std::string_view(), running_program()};
}

ExecDecision decide_exec(std::string_view command, const RuleList& allow, const RuleList& deny,
                         const ExecScope& scope) {
  const std::string_view line = trim_white(command);
  if (line.empty()) return refused("empty command");
  auto read = read_command_line(command);
  if (!read) return refused(std::move(read.error().message));
  const auto& commands = read->commands;
  if (commands.empty()) return refused("nothing to run");

  if (const auto first = first_word_base_name(commands.front()); is_builtin_interactive(first)) {
    return refused(interactive(first));
  }
  if (const auto label = builtin_destructive_label(line); !label.empty()) {
    return refused(fmt::format("matches the built-in destructive pattern \"{}\"", label));
  }
  const bool shows_the_policy = is_read_only_tool_call(*read, scope);
  if (!shows_the_policy && deny.matches(line)) return refused("matches a deny rule");
  // Each simple command on its own: the line as a whole, its comments included, admits
  // nothing.
  for (const auto& piece : commands) {
    const bool in_line = stands_in(piece, line);
    if (auto why = builtin_refusal(piece, in_line); !why.empty()) return refused(std::move(why));
    if (shows_the_policy) continue;
    if (denied(piece, in_line, deny)) return refused("matches a deny rule");
    if (allow.empty()) return refused("no allow rules are set, so every command is refused");
    if (!allow.admits(piece)) return refused(fmt::format("no allow rule admits \"{}\"", piece.text));
  }
  if (auto why = redirection_refusal(*read, scope.files, scope.working_dir); !why.empty()) {
    return refused(std::move(why));
  }
  return {true, {}};
}

}  // namespace tool::shell
