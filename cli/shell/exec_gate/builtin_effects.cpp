#include "cli/shell/exec_gate/builtin_effects.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include <fmt/format.h>

#include "cli/shell/exec_gate/builtin_grammar.h"
#include "cli/shell/exec_gate/launchers.h"
#include "cli/shell/exec_gate/option_words.h"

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
  // BASH_CMDS is the table of `hash`, BASH_ALIASES that of `alias`; EXECIGNORE hides
  // programs from the search.
  if (one_of(name, {"PATH", "BASH_CMDS", "BASH_ALIASES", "EXECIGNORE"})) return "it changes which program a name runs";
  if (name == "IFS") return "it changes how the shell splits words";
  // Their values are evaluated as arithmetic, where a[$(cmd)] runs cmd.
  if (one_of(name, {"RANDOM", "SRANDOM", "OPTIND", "HISTCMD"})) return "the shell evaluates its value as arithmetic";
  if (one_of(name, {"SHELLOPTS", "BASHOPTS", "POSIXLY_CORRECT", "BASH_COMPAT"})) {
    return "it changes how the shell reads commands";
  }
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

using Checked = std::expected<void, ReadError>;

// Its text is known only when the line runs: an expansion, a pattern, or a leading ~,
// which ~- and ~+ expand from OLDPWD and PWD, variables a line may set.
bool unknown_text(const ShellWord& word) { return word.computed() || word.written.starts_with('~'); }

// The first character of a computed word when it is written out there (so the word
// begins with it whatever the expansion gives); 0 when an expansion, a pattern, a brace
// or a tilde may supply it.
char literal_start(const ShellWord& word) {
  const std::string_view written = word.written;
  if (written.empty()) return 0;
  char first = written[0];
  if ((first == '\'' || first == '"') && written.size() > 1) {
    const char inner = written[1];
    if (inner == first || (first == '"' && std::string_view("$`\\").find(inner) != std::string_view::npos)) return 0;
    return inner;
  }
  return std::string_view("$`\\'\"*?[{~").find(first) == std::string_view::npos ? first : 0;
}

// The word is $!, $$, $# or $?, quoted or not: it expands to digits or to nothing.
bool is_numeric_parameter(const ShellWord& word) {
  std::string_view written = word.written;
  if (written.size() == 4 && written.front() == '"' && written.back() == '"') written = written.substr(1, 2);
  return written.size() == 2 && written[0] == '$' &&
         std::string_view("!$#?").find(written[1]) != std::string_view::npos;
}

// What follows a $ that expands: a name, a brace, a substitution, a special parameter.
bool starts_expansion(char c) {
  return is_shell_name(std::string_view(&c, 1)) ||
         std::string_view("{(0123456789?$!#*@-").find(c) != std::string_view::npos;
}

// The shell may make several words of it: a pattern (glob, braces), an expansion
// outside double quotes, which is split into fields, or "$@", a word for each
// positional parameter (which `set --` may have made options).
bool may_split(const ShellWord& word) {
  if (word.has(kPattern)) return true;
  if (!word.has(kExpanded)) return false;
  bool in_double = false;
  const std::string_view written = word.written;
  for (std::size_t at = 0; at < written.size(); ++at) {
    const char c = written[at];
    if (c == '\\') {
      ++at;
    } else if (c == '\'' && !in_double) {
      at = written.find('\'', at + 1);
      if (at == std::string_view::npos) return true;
    } else if (c == '"') {
      in_double = !in_double;
    } else if (c == '$' && (written.substr(at + 1, 1) == "@" || written.substr(at + 1, 2) == "{@")) {
      return true;
    } else if (c == '$' && !in_double && at + 1 < written.size() && starts_expansion(written[at + 1])) {
      return true;
    }
  }
  return false;
}

std::unexpected<ReadError> computed_where(std::string_view builtin, const ShellWord& word, std::string_view where) {
  return not_understood(
      fmt::format("{} {} (a word computed when the command runs, {})", builtin, word.written, where));
}

// A variable a builtin sets or looks at: a name, or an element with a decimal
// subscript. Any other subscript is evaluated as arithmetic, where a[$(cmd)] runs cmd
// and a[i] evaluates the text i holds.
Checked check_variable(std::string_view builtin, std::string_view text, bool assigned) {
  std::string_view name = text;
  if (const auto open = text.find('['); open != std::string_view::npos) {
    const std::string_view subscript = text.substr(open + 1, text.size() - open - 1);
    if (!text.ends_with(']') || subscript.size() < 2 ||
        !std::all_of(subscript.begin(), subscript.end() - 1, [](char c) { return c >= '0' && c <= '9'; })) {
      return not_understood(
          fmt::format("{} {} (an array subscript other than a number: the shell evaluates it as arithmetic)", builtin,
                      text));
    }
    name = text.substr(0, open);
  }
  if (!is_shell_name(name)) return not_understood(fmt::format("{} {} (no variable name)", builtin, text));
  return assigned ? check_assigned_name(name) : Checked{};
}

Checked check_variable_word(std::string_view builtin, const ShellWord& word) {
  if (unknown_text(word)) return computed_where(builtin, word, "where it names a variable");
  return check_variable(builtin, word.value, true);
}

// NAME or NAME=value of declare and kin. The name must be written out; a value that
// begins with "(", or whose beginning is computed, may be a compound assignment the
// shell evaluates (subscripts and all) when `compound` holds.
Checked check_declaration(std::string_view builtin, const ShellWord& word, bool compound) {
  const auto equals = word.value.find('=');
  if (equals == std::string_view::npos) return check_variable_word(builtin, word);
  std::string_view name = word.value.substr(0, equals);
  // The name as written, quotes aside, is the name the shell sees: no expansion in it.
  std::string unquoted;
  const std::string_view written_name = word.written.substr(0, word.written.find('='));
  for (const char c : written_name) {
    if (c != '\'' && c != '"' && c != '\\') unquoted += c;
  }
  const bool expands = word.has(kExpanded) && name.find('$') != std::string_view::npos;
  if (unquoted != name || expands || written_name.find_first_of("*?{") != std::string_view::npos) {
    return computed_where(builtin, word, "where it names a variable");
  }
  if (name.ends_with('+')) name.remove_suffix(1);
  if (auto checked = check_variable(builtin, name, true); !checked) return checked;
  if (!compound) return {};
  ShellWord value{word.value.substr(equals + 1), word.written.substr(word.written.find('=') + 1), word.flags};
  const char first = unknown_text(value) ? literal_start(value) : value.value.empty() ? ' ' : value.value[0];
  if (first == '(' || first == 0) {
    return not_understood(fmt::format("{} {} (a value the shell may evaluate as a compound assignment, subscripts "
                                      "and all)",
                                      builtin, word.written));
  }
  return {};
}

// Options of set -o and shopt -o that leave the reading of later commands as it is.
constexpr std::array<std::string_view, 16> kHarmlessSetOptions{
    "allexport", "braceexpand", "errexit", "errtrace", "functrace", "hashall", "monitor",  "noclobber",
    "noexec",    "noglob",      "nounset", "onecmd",   "physical",  "pipefail", "verbose", "xtrace"};
constexpr std::string_view kHarmlessSetLetters = "abefhmnuvxBCEPT";
// extglob is not among them: after it `!(x)` is a pattern, where the gate reads a negation.
constexpr std::array<std::string_view, 9> kHarmlessShoptNames{
    "dotglob", "failglob", "globasciiranges", "globstar", "inherit_errexit", "lastpipe",
    "nocaseglob", "nocasematch", "nullglob"};

// `set` may turn on keyword assignments, history expansion or POSIX mode (aliases), or
// turn comments off: each changes how the commands after it are read. set reads its own
// options: clusters of letters, each "o" taking the next word as an option's name, up
// to "--", "-" or the first other word, which begin the positional parameters.
Checked check_set(const ShellWords& words, std::size_t program) {
  for (std::size_t at = program + 1; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (unknown_text(word)) {
      const char first = literal_start(word);
      if (first != 0 && first != '-' && first != '+') return {};
      return computed_where("set", word, "where it reads its options");
    }
    const std::string_view text = word.value;
    if (text == "--" || text == "-" || text.size() < 2 || (text[0] != '-' && text[0] != '+')) return {};
    for (const char letter : text.substr(1)) {
      if (letter != 'o') {
        if (kHarmlessSetLetters.find(letter) == std::string_view::npos) {
          return not_understood(fmt::format("set {} (it changes how later commands are read)", text));
        }
        continue;
      }
      if (at + 1 == words.size()) return {};  // lists the options
      const ShellWord& name = words[++at];
      if (unknown_text(name) || !is_harmless_shell_option(name.value)) {
        return not_understood(fmt::format("set {} {} (it changes how later commands are read)", text, name.written));
      }
    }
  }
  return {};
}

// test and [: -v and -R evaluate the subscript of the name after them. A word that is or
// may become one of them (any computed word) may not be followed by a subscript or a
// computed word, and no word may become several (an unquoted expansion, a pattern).
Checked check_test(const ShellWords& words, std::size_t program) {
  const std::string_view builtin = words[program].value;
  for (std::size_t at = program + 1; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (may_split(word)) {
      return computed_where(builtin, word, "which the shell may split into several words of the expression");
    }
    const bool names_next = unknown_text(word) || word.value == "-v" || word.value == "-R";
    if (!names_next || at + 1 == words.size()) continue;
    const ShellWord& next = words[at + 1];
    if (unknown_text(next)) return computed_where(builtin, next, "where -v or -R would take it as a variable's name");
    if (next.value.find('[') != std::string_view::npos) {
      if (auto checked = check_variable(builtin, next.value, false); !checked) return checked;
    }
  }
  return {};
}

// The words after the options (from `at`) by what they are to the builtin.
Checked check_own_words(const ShellWords& words, std::size_t program, std::size_t at, const BuiltinGrammar& grammar,
                        std::string_view letters) {
  const std::string_view builtin = words[program].value;
  switch (grammar.words) {
    case BuiltinWords::text: return {};
    case BuiltinWords::none:
      if (at < words.size()) return not_understood(fmt::format("{} {} ({})", builtin, words[at].written, grammar.why));
      return {};
    case BuiltinWords::names:
      for (; at < words.size(); ++at) {
        if (auto checked = check_variable_word(builtin, words[at]); !checked) return checked;
      }
      return {};
    case BuiltinWords::declarations: {
      const bool compound = grammar.compound_always || letters.find_first_of("aA") != std::string_view::npos;
      for (; at < words.size(); ++at) {
        if (auto checked = check_declaration(builtin, words[at], compound); !checked) return checked;
      }
      return {};
    }
    case BuiltinWords::getopts:
      // A computed option string that splits would move the variable's place.
      if (at < words.size() && may_split(words[at])) return computed_where(builtin, words[at], "before its variable");
      if (at + 1 < words.size()) return check_variable_word(builtin, words[at + 1]);
      return {};
    case BuiltinWords::shell_options: {
      if (letters.find_first_of("su") == std::string_view::npos) return {};  // shows or tests options
      const bool set_options = letters.find('o') != std::string_view::npos;
      for (; at < words.size(); ++at) {
        const ShellWord& name = words[at];
        const bool harmless = !unknown_text(name) && (set_options ? is_harmless_shell_option(name.value)
                                                               : is_harmless_shopt_name(name.value));
        if (!harmless) {
          return not_understood(fmt::format("shopt {} (it changes how later commands are read)", name.written));
        }
      }
      return {};
    }
  }
  return {};
}

// The builtin's options as bash's option reader takes them (builtin_grammar.h), then its
// own words.
Checked check_options(const ShellWords& words, std::size_t program, const BuiltinGrammar& grammar) {
  const std::string_view builtin = words[program].value;
  std::string letters;
  std::size_t at = program + 1;
  for (; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (unknown_text(word)) {
      const char first = literal_start(word);
      if (is_numeric_parameter(word) || (first != 0 && first != '-' && (first != '+' || !grammar.plus))) break;
      if (grammar.computed_harmless) return {};
      return computed_where(builtin, word, "where it reads its options");
    }
    const std::string_view text = word.value;
    if (text == "--") {
      ++at;
      break;
    }
    if (text == "--help") return {};  // it prints its help and does nothing else
    if (text.size() < 2 || (text[0] != '-' && (text[0] != '+' || !grammar.plus))) break;
    for (std::size_t k = 1; k < text.size(); ++k) {
      const char letter = text[k];
      if (grammar.denied.find(letter) != std::string_view::npos) {
        return not_understood(fmt::format("{} {}{} ({})", builtin, text[0], letter, grammar.why));
      }
      if (grammar.flags.find(letter) != std::string_view::npos) {
        letters += letter;
        continue;
      }
      if (grammar.valued.find(letter) == std::string_view::npos) {
        return not_understood(fmt::format("{} {} (-{} is no option of {} that the gate knows)", builtin, text, letter,
                                          builtin));
      }
      letters += letter;
      const bool names = grammar.named.find(letter) != std::string_view::npos;
      if (k + 1 < text.size()) {  // the rest of the word
        if (names) {
          if (auto checked = check_variable(builtin, text.substr(k + 1), true); !checked) return checked;
        }
        break;
      }
      if (++at == words.size()) return not_understood(fmt::format("{} -{} without its value", builtin, letter));
      const ShellWord& value = words[at];
      if (names) {
        if (auto checked = check_variable_word(builtin, value); !checked) return checked;
      } else if (may_split(value)) {
        return computed_where(builtin, value, "which the shell may split into several words");
      }
    }
  }
  return check_own_words(words, program, at, grammar, letters);
}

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

std::expected<void, ReadError> check_builtin(const ShellWords& words, std::size_t program, std::uint64_t program_key) {
  if (program >= words.size()) return {};
  const BuiltinGrammar* grammar = find_builtin_grammar(words[program].value, program_key);
  if (grammar == nullptr) return {};  // no builtin: a program the rules judge
  switch (grammar->reading) {
    case BuiltinReading::words: return {};
    case BuiltinReading::refused: return not_understood(fmt::format("{} ({})", grammar->name, grammar->why));
    case BuiltinReading::set: return check_set(words, program);
    case BuiltinReading::test: return check_test(words, program);
    case BuiltinReading::options: return check_options(words, program, *grammar);
  }
  return {};
}

}  // namespace tool::shell
