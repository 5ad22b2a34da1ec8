#include "cli/shell/exec_gate/program_words.h"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "cli/shell/exec_gate/builtin_effects.h"
#include "cli/shell/exec_gate/git_options.h"
#include "cli/shell/exec_gate/launchers.h"
#include "cli/shell/exec_gate/option_words.h"
#include "cli/shell/exec_gate/short_name.h"

namespace tool::shell {

namespace {

std::unexpected<ReadError> computed_program(const ShellWord& word) {
  return read_refusal(fmt::format("the program to run is computed when the command runs ({})", word.written));
}

// Programs that run the command in their arguments, with the options that take a value
// and the number of their own positional words before that command.
struct Wrapper {
  std::string_view name;
  std::span<const std::string_view> value_options;
  int positionals = 0;
};

constexpr std::string_view kExecOptions[] = {"-a"};
constexpr std::string_view kTimeOptions[] = {"-f", "--format", "-o", "--output"};
constexpr std::string_view kNiceOptions[] = {"-n", "--adjustment"};
constexpr std::string_view kTimeoutOptions[] = {"-s", "--signal", "-k", "--kill-after"};
constexpr std::string_view kStdbufOptions[] = {"-i", "-o", "-e", "--input", "--output", "--error"};
constexpr std::string_view kXargsOptions[] = {"-I",          "-L",        "-n",         "-P",         "-s",
                                              "-d",          "-E",        "-a",         "--max-args", "--max-procs",
                                              "--delimiter", "--arg-file", "--replace", "--max-lines", "--eof"};
constexpr std::string_view kIoniceOptions[] = {"-c", "--class", "-n", "--classdata", "-p", "--pid",
                                               "-P", "--pgid",  "-u", "--uid"};
constexpr std::string_view kChrtOptions[] = {"-T", "--sched-runtime", "-P", "--sched-period", "-D", "--sched-deadline"};

constexpr std::array<Wrapper, 15> kWrappers{{
    {"env", {}, 0},  // its options: past_env_option
    {"command", {}, 0},
    {"builtin", {}, 0},
    {"exec", kExecOptions, 0},
    {"nohup", {}, 0},
    {"setsid", {}, 0},
    {"time", kTimeOptions, 0},
    {"nice", kNiceOptions, 0},
    {"timeout", kTimeoutOptions, 1},
    {"stdbuf", kStdbufOptions, 0},
    {"xargs", kXargsOptions, 0},
    {"busybox", {}, 0},
    {"ionice", kIoniceOptions, 0},
    {"taskset", {}, 1},  // the mask or cpu list
    {"chrt", kChrtOptions, 1},  // the priority
}};

// Shells whose reading of the subset is the reader's own, and shells that read a script
// by other rules (zsh's glob qualifiers, fish's quoting, …).
constexpr std::array<std::string_view, 3> kPosixShells{"sh", "bash", "dash"};
constexpr std::array<std::string_view, 9> kOtherShells{"zsh", "ksh", "ksh93", "mksh", "ash", "yash", "fish", "csh", "tcsh"};

enum class Kind { plain, wrapper, posix_shell, other_shell, eval, trap, git };

constexpr std::size_t kKnownCount = kWrappers.size() + kPosixShells.size() + kOtherShells.size() + 3;

constexpr std::array<std::string_view, kKnownCount> kKnownNames = [] {
  std::array<std::string_view, kKnownCount> names{};
  std::size_t at = 0;
  for (const auto& wrapper : kWrappers) names[at++] = wrapper.name;
  for (const auto shell : kPosixShells) names[at++] = shell;
  for (const auto shell : kOtherShells) names[at++] = shell;
  names[at++] = "eval";
  names[at++] = "trap";
  names[at] = "git";
  return names;
}();

constexpr ShortNames kKnownPrograms(kKnownNames);
static_assert(kKnownPrograms.valid(), "a known program's name is longer than a key holds");

Kind kind_of(std::uint64_t base_key, const Wrapper*& wrapper) {
  std::size_t at = kKnownPrograms.find_key(base_key);
  if (at < kWrappers.size()) {
    wrapper = &kWrappers[at];
    return Kind::wrapper;
  }
  at -= kWrappers.size();
  if (at < kPosixShells.size()) return Kind::posix_shell;
  at -= kPosixShells.size();
  if (at < kOtherShells.size()) return Kind::other_shell;
  at -= kOtherShells.size();
  if (at == 0) return Kind::eval;
  if (at == 1) return Kind::trap;
  if (at == 2) return Kind::git;
  return Kind::plain;
}

std::unexpected<ReadError> cleared_environment(std::string_view how) {
  return read_refusal(fmt::format("{} is not allowed (it clears the environment the commands run with)", how));
}

// The option of env at `at`: those that split a text into a command or clear the
// environment are refused, and a variable it unsets is checked like one it sets.
// Returns the index of the option's last word.
std::expected<std::size_t, ReadError> past_env_option(const ShellWords& words, std::size_t at) {
  const std::string_view text = words[at].value;
  if (text == "-" || names_long_option(text, "ignore-environment")) return cleared_environment("env -i");
  if (names_long_option(text, "split-string")) {
    return read_refusal("env -S is not supported (it splits its argument into a command)");
  }
  char letter = 0;
  std::string_view value;
  if (names_long_option(text, "unset") || names_long_option(text, "chdir")) {
    letter = long_option_name(text)[0] == 'u' ? 'u' : 'C';
    if (has_joined_value(text)) value = joined_value(text);
  } else if (is_short_group(text)) {
    for (std::size_t k = 1; k < text.size() && letter == 0; ++k) {
      if (text[k] == 'i') return cleared_environment("env -i");
      if (text[k] == 'S') return read_refusal("env -S is not supported (it splits its argument into a command)");
      if (text[k] == 'u' || text[k] == 'C') {
        letter = text[k];
        value = text.substr(k + 1);
      }
    }
  }
  if (letter == 0) return at;  // takes no value
  if (value.empty() && !has_joined_value(text)) {
    if (at + 1 == words.size()) return at;
    if (words[++at].computed()) return computed_program(words[at]);
    value = words[at].value;
  }
  if (letter == 'u') {
    if (auto checked = check_assigned_name(value); !checked) return std::unexpected(checked.error());
  }
  return at;
}

// The words after the wrapper at `at`: its options, assignments (env) and positional
// words, up to the command it runs. Each must be known now, or the command could be
// another one. xargs -I's replacement text goes to `replace`; `context` is the
// launching command's.
std::expected<std::size_t, ReadError> past_wrapper(const ShellWords& words, std::size_t at, const Wrapper& wrapper,
                                                   const LaunchContext& context, std::string_view& replace) {
  const bool is_env = wrapper.name == "env";
  const bool is_xargs = wrapper.name == "xargs";
  bool assigned = false;
  bool options_ended = false;
  for (++at; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (word.computed() || (context.replaced_by_input && replaced(word, context.replace))) return computed_program(word);
    const std::string_view text = word.value;
    if (assigned && text.find('=') == std::string_view::npos) break;  // env's command, whatever it begins with
    // env still reads assignments after "--": only its options end there.
    if (text == "--" && is_env && !options_ended && !assigned) {
      options_ended = true;
      continue;
    }
    if (options_ended && text.find('=') == std::string_view::npos) break;
    if (text == "--" && !is_env) {
      ++at;
      break;
    }
    if (is_env && !options_ended && text.starts_with('-')) {
      auto last = past_env_option(words, at);
      if (!last) return std::unexpected(last.error());
      at = *last;
      continue;
    }
    if (is_env && text.find('=') != std::string_view::npos) {
      assigned = true;  // env reads no options after it
      if (auto checked = check_assigned_name(text.substr(0, text.find('='))); !checked) return std::unexpected(checked.error());
      continue;
    }
    if (wrapper.name == "exec" && is_short_group(text) && text.find('c') != std::string_view::npos) {
      return cleared_environment("exec -c");
    }
    if (text.size() < 2 || text[0] != '-') break;
    const bool takes_value =
        std::find(wrapper.value_options.begin(), wrapper.value_options.end(), text) != wrapper.value_options.end();
    if (is_xargs) {
      if (text == "-I" && at + 1 < words.size()) replace = words[at + 1].value;
      if (text.starts_with("-I") && text.size() > 2) replace = text.substr(2);
      if (text == "-i" || text == "--replace") replace = "{}";
      if (text.starts_with("--replace=")) replace = text.substr(10);
      if (text.starts_with("-i") && text.size() > 2) replace = text.substr(2);
    }
    if (takes_value) {
      if (++at < words.size() && words[at].computed()) return computed_program(words[at]);
    }
  }
  for (int k = 0; k < wrapper.positionals && at < words.size(); ++k, ++at) {
    if (words[at].computed() || (context.replaced_by_input && replaced(words[at], context.replace))) {
      return computed_program(words[at]);
    }
  }
  return at;
}

// `command -v NAME` and `command -V NAME` only say what the name would run.
bool only_describes(const ShellWords& words, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to; ++at) {
    const std::string_view text = words[at].value;
    if (is_short_group(text) && text.find_first_of("vV") != std::string_view::npos) return true;
  }
  return false;
}

// The command the wrapper at `at` runs: a command of its own, judged with what the
// wrapper does to its words.
std::expected<ProgramWords, ReadError> wrapped(const ShellWords& words, ProgramWords program, const Wrapper& wrapper,
                                               const LaunchContext& context) {
  LaunchContext inner = context;
  std::string_view replace = context.replace;
  auto next = past_wrapper(words, program.index, wrapper, context, replace);
  if (!next) return std::unexpected(next.error());
  if (wrapper.name == "xargs") {
    if (!context.replace.empty() && replace != context.replace) {
      return read_refusal("xargs -I inside a command that replaces other text is not read by the exec gate");
    }
    inner = {replace, true, true};
  }
  if (wrapper.name == "command" && only_describes(words, program.index + 1, *next)) return program;
  if (*next == words.size()) {
    if (context.appended) {
      return read_refusal(fmt::format("the command {} runs would be made of the words xargs adds", program.name));
    }
    return program;
  }
  program.launched.push_back({Launch::words, *next, words.size(), {}, inner});
  return program;
}

// A shell whose options and script would be words xargs adds (`xargs sh` reading -c …).
std::unexpected<ReadError> added_shell_options(std::string_view shell) {
  return read_refusal(fmt::format("the options and script of {} would be words xargs adds", shell));
}

// `sh --version` and the like: the shell only tells of itself.
bool asks_about_itself(const ShellWords& words, std::size_t program) {
  return program + 2 == words.size() && one_of(words[program + 1].value, {"--version", "--help"});
}

// A shell given no -c script reads one from a file or from its input, neither of which the
// gate has read.
std::unexpected<ReadError> unread_script(std::string_view shell) {
  return not_understood(fmt::format("{} reading its script from a file or its input (give the commands with -c)", shell));
}

bool is_harmless_invocation_letter(char c) { return std::string_view("ceuxvlfrtCnaBEhmPT").find(c) != std::string_view::npos; }

// The script of `sh -c SCRIPT …` (bash and dash alike), when there is one. Options that
// change how the script is read (interactive, keyword assignments, history, …) are
// refused with it.
std::expected<ProgramWords, ReadError> posix_shell_script(const ShellWords& words, ProgramWords program,
                                                          std::string_view replace) {
  bool inline_script = false;
  std::string refused;
  std::size_t at = program.index + 1;
  for (; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (word.computed()) return computed_program(word);
    const std::string_view text = word.value;
    if (text == "--" || text == "-") {
      ++at;
      break;
    }
    if (text.starts_with("--")) {
      const bool harmless = text == "--noprofile" || text == "--norc" || text == "--login" || text == "--noediting";
      if (!harmless && refused.empty()) refused = std::string(text);
      continue;
    }
    if (text.size() < 2 || (text[0] != '-' && text[0] != '+')) break;
    // -o NAME and -O NAME, also after other letters (-euo pipefail)
    const bool named = text.ends_with('o') || text.ends_with('O');
    const std::string_view letters = text.substr(1, text.size() - (named ? 2 : 1));
    if (text[0] == '-' && letters.find('c') != std::string_view::npos) inline_script = true;
    if (!std::all_of(letters.begin(), letters.end(), is_harmless_invocation_letter) && refused.empty()) {
      refused = std::string(text);
    }
    if (!named) continue;
    const std::string_view name = at + 1 < words.size() ? words[++at].value : std::string_view();
    const bool harmless = text.ends_with('o') ? is_harmless_shell_option(name) : is_harmless_shopt_name(name);
    if (!harmless && refused.empty()) refused = fmt::format("{} {}", text, name);
  }
  if (!inline_script) return program;
  if (!refused.empty()) return not_understood(fmt::format("{} {} (it changes how the script is read)", program.name, refused));
  if (at >= words.size()) return not_understood(fmt::format("{} -c without a script", program.name));
  if (words[at].computed() || replaced(words[at], replace)) {
    return read_refusal("the shell script to run is computed when the command runs");
  }
  program.script_from = at;
  program.script_to = at + 1;
  return program;
}

// Whether a shell that reads by other rules is given a script of its own (-c, --command).
bool has_inline_script(const ShellWords& words, std::size_t program) {
  for (std::size_t at = program + 1; at < words.size(); ++at) {
    const std::string_view text = words[at].value;
    if (text.size() < 2 || text[0] != '-' || text == "--") return false;
    if (text.starts_with("--command") || (!text.starts_with("--") && text.find('c') != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

std::expected<ProgramWords, ReadError> eval_script(const ShellWords& words, ProgramWords program,
                                                   std::string_view replace) {
  for (std::size_t at = program.index + 1; at < words.size(); ++at) {
    if (words[at].computed() || replaced(words[at], replace)) {
      return read_refusal("the text given to eval is computed when the command runs");
    }
  }
  program.script_from = program.index + 1;
  program.script_to = words.size();
  return program;
}

// `trap ACTION SIGNAL…`: the action runs as commands when a signal comes.
std::expected<ProgramWords, ReadError> trap_script(const ShellWords& words, ProgramWords program) {
  std::size_t at = program.index + 1;
  if (at < words.size() && words[at].value == "--") ++at;
  if (at >= words.size()) return program;
  const ShellWord& action = words[at];
  if (action.computed()) return read_refusal("the commands given to trap are computed when the command runs");
  const std::string_view text = action.value;
  const bool resets = text.empty() || text == "-" ||
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (resets || (text.starts_with('-') && !action.has(kQuoted))) return program;  // a reset or -l, -p
  program.script_from = at;
  program.script_to = at + 1;
  return program;
}

// git, or a program no other kind names: made in the result itself, which every return
// hands back, as most commands are these.
std::expected<ProgramWords, ReadError> checked_program(const ShellWords& words, std::size_t at, std::string_view name,
                                                       std::uint64_t key, bool is_git, const LaunchContext& context) {
  std::expected<ProgramWords, ReadError> found(std::in_place, at, name, key);
  if (is_git) {
    if (auto checked = check_git_words(words, at, context.appended); !checked) found = std::unexpected(checked.error());
    return found;
  }
  // The builtins are found by the word as written: its key is the base name's without a slash.
  const std::string_view value = words[at].value;
  if (auto checked = check_builtin(words, at, value.size() == name.size() ? key : short_name_key(value)); !checked) {
    found = std::unexpected(checked.error());
  } else if (auto launches = read_launcher(words, *found, context); !launches) {
    found = std::unexpected(launches.error());
  }
  return found;
}

}  // namespace

std::expected<ProgramWords, ReadError> find_program(const ShellWords& words, std::size_t assignments,
                                                    const LaunchContext& context) {
  const std::size_t at = assignments;
  if (at == words.size()) return ProgramWords{words.size(), {}};
  const ShellWord& word = words[at];
  if (word.computed() || replaced(word, context.replace)) return computed_program(word);
  const std::string_view name = base_name(word.value);
  const Wrapper* wrapper = nullptr;
  const std::uint64_t key = short_name_key(name);
  const Kind kind = kind_of(key, wrapper);
  if (kind == Kind::git || kind == Kind::plain) {
    return checked_program(words, at, name, key, kind == Kind::git, context);
  }
  ProgramWords program{at, name, key};
  switch (kind) {
    case Kind::wrapper:
      return wrapped(words, std::move(program), *wrapper, context);
    case Kind::posix_shell: {
      auto shell = posix_shell_script(words, std::move(program), context.replace);
      if (!shell || shell->script_to != shell->script_from) return shell;
      if (context.appended) return added_shell_options(shell->name);
      if (!asks_about_itself(words, at)) return unread_script(shell->name);
      return shell;
    }
    case Kind::other_shell:
      if (has_inline_script(words, at)) return not_understood(fmt::format("a script given to {}", program.name));
      if (context.appended) return added_shell_options(program.name);
      if (!asks_about_itself(words, at)) return unread_script(program.name);
      return program;
    case Kind::eval:
      return eval_script(words, std::move(program), context.replace);
    case Kind::trap:
      return trap_script(words, std::move(program));
    case Kind::git:
    case Kind::plain:
      break;  // checked_program
  }
  return program;
}

}  // namespace tool::shell
