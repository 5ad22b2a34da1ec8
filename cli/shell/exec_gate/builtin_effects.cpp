#include "cli/shell/exec_gate/builtin_effects.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "cli/shell/exec_gate/launchers.h"
#include "cli/shell/exec_gate/option_words.h"
#include "cli/shell/exec_gate/short_name.h"

namespace tool::shell {

namespace {

// Git's variables that only say who, when and how verbosely: none names a program, a
// file git reads or writes, or a repository. Every other GIT_ variable may (the
// editor, pager, ssh and proxy commands, the command-scope settings that overrule a
// repository's, the configuration files, the repository and its work tree, where git
// finds its own programs, trace files), and a new git version may add more.
constexpr std::array<std::string_view, 13> kHarmlessGitVariables{
    "GIT_AUTHOR_NAME",    "GIT_AUTHOR_EMAIL",    "GIT_AUTHOR_DATE", "GIT_COMMITTER_NAME",
    "GIT_COMMITTER_EMAIL", "GIT_COMMITTER_DATE", "GIT_TERMINAL_PROMPT", "GIT_MERGE_AUTOEDIT",
    "GIT_MERGE_VERBOSITY", "GIT_OPTIONAL_LOCKS", "GIT_FLUSH",         "GIT_LITERAL_PATHSPECS",
    "GIT_ADVICE"};

// Why the shell's variable `name` may not be set or unset; empty when it may.
std::string_view why_not_settable(std::string_view name) {
  if (name == "PATH") return "it changes which program a name runs";
  if (name == "IFS") return "it changes how the shell splits words";
  if (name == "SHELLOPTS" || name == "BASHOPTS") return "it changes how the shell reads commands";
  if (name.starts_with("LD_") || name.starts_with("DYLD_") || name.starts_with("BASH_FUNC_") ||
      one_of(name, {"BASH_ENV", "ENV", "PS4", "PROMPT_COMMAND", "PERL5OPT", "PERL5LIB", "PERLLIB"})) {
    return "it makes programs load other code";
  }
  if (name.starts_with("GIT_") && std::ranges::find(kHarmlessGitVariables, name) == kHarmlessGitVariables.end()) {
    return "git reads it to choose a program to run, its configuration or its repository";
  }
  if (one_of(name, {"PAGER", "EDITOR", "VISUAL", "MANPAGER", "BROWSER", "LESSOPEN", "LESSCLOSE", "SSH_ASKPASS",
                    "SSH_ASKPASS_REQUIRE"})) {
    return "it names a program that other programs run";
  }
  // Git, ssh and most programs find the user's own configuration through these, and the
  // shell expands ~ from HOME in the paths the file gate has already judged.
  if (name == "HOME" || name.starts_with("XDG_")) return "it changes where programs find their configuration";
  return {};
}

bool is_option(const ShellWord& word) { return word.value.size() >= 2 && word.value[0] == '-'; }

// A word a builtin takes as the name of a variable it sets or looks at. A subscript is
// evaluated as arithmetic, where a[$(cmd)] runs cmd; a name known only when the line
// runs may be one.
std::expected<void, ReadError> check_name_word(const ShellWord& word) {
  // NAME=value and NAME+=value with the name written out: what follows is only a value.
  if (const auto equals = word.written.find('='); equals != std::string_view::npos) {
    std::string_view name = word.written.substr(0, equals);
    if (name.ends_with('+')) name.remove_suffix(1);
    if (is_shell_name(name)) return check_assigned_name(name);
  }
  if (word.has(kExpanded)) return not_understood("a variable name computed when the command runs");
  std::string_view name = word.value.substr(0, word.value.find('='));
  if (name.ends_with('+')) name.remove_suffix(1);
  if (name.find('[') != std::string_view::npos) {
    return not_understood("an array subscript (the shell evaluates it as arithmetic)");
  }
  return check_assigned_name(name);
}

// Options of set -o and shopt -o that leave the reading of later commands as it is.
constexpr std::array<std::string_view, 16> kHarmlessSetOptions{
    "allexport", "braceexpand", "errexit", "errtrace", "functrace", "hashall", "monitor",  "noclobber",
    "noexec",    "noglob",      "nounset", "onecmd",   "physical",  "pipefail", "verbose", "xtrace"};
constexpr std::string_view kHarmlessSetLetters = "abefhmnuvxBCEPT";
constexpr std::array<std::string_view, 10> kHarmlessShoptNames{
    "dotglob", "extglob", "failglob", "globasciiranges", "globstar", "inherit_errexit", "lastpipe",
    "nocaseglob", "nocasematch", "nullglob"};


// `set` may turn on keyword assignments, history expansion or POSIX mode (aliases), or
// turn comments off: each changes how the commands after it are read.
std::expected<void, ReadError> check_set(const ShellWords& words, std::size_t program) {
  for (std::size_t at = program + 1; at < words.size(); ++at) {
    const std::string_view word = words[at].value;
    if (word == "--" || word == "-" || (word[0] != '-' && word[0] != '+')) return {};  // the positional parameters
    // -o NAME, also after other letters (-euo pipefail)
    const bool named = word.ends_with('o');
    const std::string_view letters = word.substr(1, word.size() - (named ? 2 : 1));
    if (letters.find_first_not_of(kHarmlessSetLetters) != std::string_view::npos) {
      return not_understood(fmt::format("set {}", word));
    }
    if (!named) continue;
    if (at + 1 == words.size()) return {};  // lists the options
    if (!is_harmless_shell_option(words[++at].value)) return not_understood(fmt::format("set {} {}", word, words[at].value));
  }
  return {};
}

std::expected<void, ReadError> check_shopt(const ShellWords& words, std::size_t program) {
  bool changes = false;
  bool set_options = false;
  std::size_t names = words.size();
  for (std::size_t at = program + 1; at < words.size() && names == words.size(); ++at) {
    const std::string_view word = words[at].value;
    if (!is_option(words[at])) {
      names = at;
    } else {
      changes = changes || word.find_first_of("su") != std::string_view::npos;
      set_options = set_options || word.find('o') != std::string_view::npos;
    }
  }
  if (!changes) return {};  // shows or tests options
  for (std::size_t at = names; at < words.size(); ++at) {
    const std::string_view name = words[at].value;
    const bool harmless = set_options ? is_harmless_shell_option(name) : is_harmless_shopt_name(name);
    if (!harmless) return not_understood(fmt::format("shopt {}", name));
  }
  return {};
}

// read's options that take a value: the value of -a is an array's name.
std::expected<void, ReadError> check_read(const ShellWords& words, std::size_t program) {
  for (std::size_t at = program + 1; at < words.size(); ++at) {
    if (!is_option(words[at])) {
      if (auto checked = check_name_word(words[at]); !checked) return checked;
      continue;
    }
    const char last = words[at].value.back();
    if (std::string_view("adinNptu").find(last) == std::string_view::npos || at + 1 == words.size()) continue;
    ++at;
    if (last == 'a') {
      if (auto checked = check_name_word(words[at]); !checked) return checked;
    }
  }
  return {};
}

// The word after `option` (printf -v, wait -p, test -v) names a variable.
std::expected<void, ReadError> check_named_after(const ShellWords& words, std::size_t program,
                                                 std::initializer_list<std::string_view> options) {
  for (std::size_t at = program + 1; at + 1 < words.size(); ++at) {
    if (!one_of(words[at].value, options)) continue;
    if (auto checked = check_name_word(words[at + 1]); !checked) return checked;
  }
  return {};
}

// Every argument that is no option names a variable (export, unset, …); declare's -i
// makes later assignments arithmetic and -n makes a name of the value.
std::expected<void, ReadError> check_declaring(const ShellWords& words, std::size_t program, bool attributes) {
  for (std::size_t at = program + 1; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (word.value == "--") continue;
    if (word.value.size() >= 2 && (word.value[0] == '-' || word.value[0] == '+')) {
      if (attributes && word.value.find_first_of("in", 1) != std::string_view::npos) {
        return not_understood(fmt::format("{} {} (the shell evaluates the values it is given as arithmetic or as "
                                          "names)",
                                          words[program].value, word.value));
      }
      continue;
    }
    if (auto checked = check_name_word(word); !checked) return checked;
  }
  return {};
}

// mapfile and readarray: each option takes a value but -t; -C's is a command.
std::expected<void, ReadError> check_mapfile(const ShellWords& words, std::size_t program) {
  for (std::size_t at = program + 1; at < words.size(); ++at) {
    const std::string_view word = words[at].value;
    if (!is_option(words[at])) {
      if (auto checked = check_name_word(words[at]); !checked) return checked;
      continue;
    }
    if (word.find('C') != std::string_view::npos) {
      return not_understood(fmt::format("{} -C (it runs its callback as commands)", words[program].value));
    }
    if (std::string_view("dnOsuc").find(word.back()) != std::string_view::npos) ++at;  // the option's value
  }
  return {};
}

// Some option word of the command holds one of `letters`.
bool options_hold(const ShellWords& words, std::size_t program, std::string_view letters) {
  for (std::size_t at = program + 1; at < words.size(); ++at) {
    if (is_option(words[at]) && words[at].value.find_first_of(letters, 1) != std::string_view::npos) return true;
  }
  return false;
}

// The builtins looked at, by their index in kBuiltinNames.
enum Builtin : std::size_t {
  kDeclare, kTypeset, kLocal, kExport, kReadonly, kUnset, kRead, kPrintf, kWait, kTest, kBracket,
  kGetopts, kMapfile, kLet, kAlias, kSet, kShopt, kEnable, kHash, kCompgen, kBuiltinCount
};
constexpr std::array<std::string_view, kBuiltinCount> kBuiltinNames{
    "declare", "typeset", "local", "export", "readonly", "unset", "read",   "printf", "wait",  "test",
    "[",       "getopts", "mapfile", "let",  "alias",    "set",   "shopt",  "enable", "hash",  "compgen"};
constexpr ShortNames kBuiltins(kBuiltinNames);
static_assert(kBuiltins.valid(), "a builtin's name is longer than a key holds");

}  // namespace

bool is_harmless_shell_option(std::string_view name) {
  return std::ranges::find(kHarmlessSetOptions, name) != kHarmlessSetOptions.end();
}

bool is_harmless_shopt_name(std::string_view name) {
  return std::ranges::find(kHarmlessShoptNames, name) != kHarmlessShoptNames.end();
}

std::expected<void, ReadError> check_assigned_name(std::string_view name) {
  const std::string_view why = why_not_settable(name).empty() ? launching_variable(name) : why_not_settable(name);
  if (why.empty()) return {};
  return read_refusal(fmt::format("setting {} is not allowed ({})", name, why));
}

std::expected<void, ReadError> check_builtin(const ShellWords& words, std::size_t program) {
  if (program >= words.size()) return {};
  const std::string_view name = words[program].value;
  // Every command's program is looked up here: by its key, not compared with each name.
  const std::size_t builtin = name == "readarray" ? kMapfile : kBuiltins.find(name);
  const bool has_arguments = program + 1 < words.size();
  switch (builtin) {
    case kDeclare:
    case kTypeset:
    case kLocal: return check_declaring(words, program, true);
    case kExport:
    case kReadonly:
    case kUnset: return check_declaring(words, program, false);
    case kRead: return check_read(words, program);
    case kPrintf: return check_named_after(words, program, {"-v"});
    case kWait: return check_named_after(words, program, {"-p"});
    case kTest:
    case kBracket: return check_named_after(words, program, {"-v", "-R"});
    case kGetopts:
      for (std::size_t at = program + 2; at < words.size(); ++at) {
        if (auto checked = check_name_word(words[at]); !checked) return checked;
      }
      return {};
    case kMapfile: return check_mapfile(words, program);
    case kLet: return not_understood("let (arithmetic)");
    case kAlias:
      if (has_arguments) return not_understood("alias (the name would then run other commands)");
      return {};
    case kSet: return check_set(words, program);
    case kShopt: return check_shopt(words, program);
    case kEnable:
      if (has_arguments) return not_understood("enable (it switches builtins and loads new ones)");
      return {};
    case kHash:
      if (options_hold(words, program, "p")) return not_understood("hash -p (it sets which file a name runs)");
      return {};
    case kCompgen:
      if (options_hold(words, program, "CF")) return not_understood("compgen -C and -F (they run commands)");
      return {};
    default: return {};
  }
}

}  // namespace tool::shell
