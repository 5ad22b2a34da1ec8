/*
 * Works out which commands a program that starts other programs would start, judging by its own
 * words, and refuses words that leave this open. read_launcher picks a reader by the program's
 * name key; the reader walks the words after program.index and either returns a ReadError or adds
 * word ranges, script texts or program names to program.launched. sed and awk add nothing there:
 * their program texts go to check_sed_program and check_awk_program. Where options may stand
 * anywhere, options_end must run first, so that the loops after it can pass over unknown words.
 * LaunchContext tells the readers what an outer launcher such as xargs adds to the words or
 * replaces in them.
 */
#include "cli/shell/exec_gate/launchers.h"

#include <array>

#include <fmt/format.h>

#include "cli/shell/exec_gate/awk_program.h"
#include "cli/shell/exec_gate/option_words.h"
#include "cli/shell/exec_gate/sed_program.h"
#include "cli/shell/exec_gate/short_name.h"

namespace tool::shell {

namespace {

using Result = std::expected<void, ReadError>;

// The word's text is known only when the command runs.
// Its only pattern characters are braces with nothing between them, as in find's {}:
// bash leaves such a word as it is written.
bool has_only_empty_braces(const ShellWord& word) {
  // A $ expansion can put any text in the word, so braces no longer matter.
  if (word.has(kExpanded)) return false;
  const std::string_view written = word.written;
  for (std::size_t at = 0; at < written.size(); ++at) {
    const char c = written[at];
    // Quotes, backslashes and other pattern characters end the test at once. A "}" reaches this
    // line only when no "{" stood right before it, because the pair is skipped as one below.
    if (std::string_view("\\'\"*?[]}").find(c) != std::string_view::npos) return false;
    if (c == '{') {
      // `{}` and `a{}b` pass, while `{a,b}` fails here at its "{", since the next character is not
      // "}".
      if (at + 1 == written.size() || written[at + 1] != '}') return false;
      ++at;
    }
  }
  return true;
}

bool is_unknown_word(const ShellWord& word, const LaunchContext& context) {
  if (context.replaced_by_input && replaced(word, context.replace)) return true;
  return word.computed() && !has_only_empty_braces(word);
}

// A $ outside single and double quotes: the shell splits what it makes into words.
bool has_unquoted_expansion(std::string_view written) {
  // The open quote character, or 0 outside quotes. In `"$a"$b` the first $ is passed over inside
  // the double quotes and the second one returns true.
  char quote = 0;
  for (std::size_t at = 0; at < written.size(); ++at) {
    const char c = written[at];
    // Single quotes are tested before the backslash because a backslash means nothing inside them;
    // in the other two states it hides the next character, so `\$x` holds no expansion.
    if (quote == '\'') {
      if (c == '\'') quote = 0;
    } else if (c == '\\') {
      ++at;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '$') {
      return true;
    }
  }
  return false;
}

// Whether the word, once the shell and the launcher have made it, may begin with one of
// `starters` or be more than one word.
bool may_begin_with(const ShellWord& word, const LaunchContext& context, std::string_view starters) {
  const auto starts = [&](char c) { return starters.find(c) != std::string_view::npos; };
  // A known word is judged by its first character alone; an empty one begins with nothing.
  if (!is_unknown_word(word, context)) return !word.value.empty() && starts(word.value.front());
  // Here the shell leaves the word as it is and only the launcher changes it. If the replaced text
  // comes first, the word may begin with anything; otherwise its own first character stays in
  // front.
  if (!word.computed()) return word.value.starts_with(context.replace) || starts(word.value.front());
  // Splitting can make a later part a word of its own: `a$x` may become `a` and `-exec`, so the
  // plain "a" in front proves nothing.
  if (has_unquoted_expansion(word.written)) return true;
  // One opening quote is taken off to reach the first character that counts. `"-$x"` is then
  // judged by "-", `"src/$x"` by "s", and `"$x"` may begin with anything, as may a word that is
  // only a quote.
  std::string_view written = word.written;
  if (written.starts_with('"') || written.starts_with('\'')) written.remove_prefix(1);
  if (written.empty() || std::string_view("\\'\"$`*?[]{}").find(written.front()) != std::string_view::npos) {
    return true;
  }
  return starts(written.front());
}

std::unexpected<ReadError> unknown_option(std::string_view program, const ShellWord& word) {
  return read_refusal(fmt::format(
      "a word of {} known only when the command runs could be one of its options ({})", program, word.written));
}

// For a program that reads its options anywhere before "--": where they end (at the
// "--" or the last word). A word known only when the command runs that could begin with
// "-" is refused before it, and so are words xargs adds after them.
std::expected<std::size_t, ReadError> options_end(const ShellWords& words, const ProgramWords& program,
                                                  const LaunchContext& context) {
  for (std::size_t at = program.index + 1; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    // The "--" counts only when it is known now; a word that might turn into "--" must not end the
    // options early.
    if (!is_unknown_word(word, context) && word.value == "--") return at;
    if (is_unknown_word(word, context) && may_begin_with(word, context, "-")) return unknown_option(program.name, word);
  }
  // Reached only when no "--" was found, as the loop returns at one; after a "--" the added words
  // are operands.
  if (context.appended) {
    return read_refusal(fmt::format(
        "the words xargs adds to {} could be its options (a \"--\" before them keeps them operands)", program.name));
  }
  return words.size();
}

// An option's value: its text and the word it stands in.
struct OptionValue {
  std::string_view text;
  const ShellWord* word = nullptr;  // none when the option has no value
};

// The value of the long option in words[at]: after its "=", or the next word, to which
// `at` then moves.
OptionValue long_value(const ShellWords& words, std::size_t& at) {
  // `--file=a.tar` gives "a.tar" and leaves `at` alone; `--file a.tar` gives the same text and
  // moves `at` onto the value, so that the caller's loop does not read it as an option or operand.
  // An option in the last place gives a null word.
  const std::string_view text = words[at].value;
  if (has_joined_value(text)) return {joined_value(text), &words[at]};
  if (at + 1 == words.size()) return {};
  ++at;
  return {words[at].value, &words[at]};
}

// The value of the short option at `letter` in words[at]: the rest of the word, or the
// next word, to which `at` then moves.
OptionValue short_value(const ShellWords& words, std::size_t& at, std::size_t letter) {
  const std::string_view text = words[at].value;
  // For `-fa.tar` with letter 1 the value is "a.tar" from the same word. For `-xf a.tar` with
  // letter 2 nothing follows the letter, so the next word is taken and `at` moves.
  if (letter + 1 < text.size()) return {text.substr(letter + 1), &words[at]};
  if (at + 1 == words.size()) return {};
  ++at;
  return {words[at].value, &words[at]};
}

// A script the program hands to a shell, read like `sh -c`.
Result add_script(ProgramWords& program, OptionValue value, const LaunchContext& context, std::string_view option) {
  if (value.word == nullptr) return {};  // the program refuses the option without it
  // The second test is wider than the first: a script holding the replaced text is refused even
  // when replaced_by_input is false, as with the {} of find -exec, because the text read here
  // would not be the text that runs.
  if (is_unknown_word(*value.word, context) || replaced(*value.word, context.replace)) {
    return read_refusal(fmt::format("the script {} {} runs is computed when the command runs", program.name, option));
  }
  // The script travels as text, so the word range stays 0, 0, and it gets an empty context because
  // nothing in it is left to be replaced.
  program.launched.push_back({Launch::script_text, 0, 0, value.text, {}});
  return {};
}

// A program the launcher starts by its name, with arguments of its own.
Result add_program(ProgramWords& program, OptionValue value, const LaunchContext& context, std::string_view option) {
  // Unlike a script, an empty name is also passed over here, and so nothing is recorded for it.
  if (value.word == nullptr || value.text.empty()) return {};
  if (is_unknown_word(*value.word, context) || replaced(*value.word, context.replace)) {
    return read_refusal(fmt::format("the program {} {} runs is computed when the command runs", program.name, option));
  }
  program.launched.push_back({Launch::program_text, 0, 0, value.text, {}});
  return {};
}

// find: -exec and its kin run a command up to ";", or to "+" right after {}. {} stands
// for a path found, which begins with a starting point.
constexpr std::string_view kFindStarters = "-(),!";

// Tells read_find to step over the next word, so that in `-name -exec` the second word is a name
// to look for and not the start of a command. The prefix test takes in the whole -newer family,
// such as -newermt.
bool find_takes_value(std::string_view primary) {
  return primary.starts_with("-newer") ||
         one_of(primary, {"-name",     "-iname",  "-path",    "-ipath",   "-wholename", "-iwholename", "-regex",
                          "-iregex",   "-lname",  "-ilname",  "-type",    "-xtype",     "-user",       "-group",
                          "-uid",      "-gid",    "-perm",    "-size",    "-mtime",     "-atime",      "-ctime",
                          "-mmin",     "-amin",   "-cmin",    "-anewer",  "-cnewer",    "-samefile",   "-inum",
                          "-links",    "-used",   "-fstype",  "-context", "-maxdepth",  "-mindepth",   "-printf",
                          "-fprint",   "-fprint0", "-fls",    "-regextype", "-files0-from", "-D"});
}

// A value the shell makes one word of, between double quotes.
bool one_quoted_word(const ShellWord& word) {
  // `"$x"` and `"a\"b"` pass. `"a"b"c"` does not, because the quote after the first "a" closes the
  // string before the word's end. The size test keeps a lone quote from serving as both ends.
  const std::string_view written = word.written;
  if (written.size() < 2 || written.front() != '"' || written.back() != '"') return false;
  for (std::size_t at = 1; at + 1 < written.size(); ++at) {
    if (written[at] == '\\') {
      ++at;
    } else if (written[at] == '"') {
      return false;
    }
  }
  return true;
}

// Walks the expression one primary at a time, and records the words between an -exec and its
// terminator as a command. Known words, quoted values and words that cannot begin an expression
// part are stepped over.
Result read_find(const ShellWords& words, ProgramWords& program, const LaunchContext& context) {
  if (context.appended) return read_refusal("the words xargs adds to find would be read as its expression");
  // A command recorded below carries one replaced text, which is find's {}. An outer launcher's
  // different mark would be lost on the way, so such a nesting is refused.
  if (!context.replace.empty() && context.replace != "{}") {
    return read_refusal("find inside a command that replaces text in its words is not read by the exec gate");
  }
  bool value_next = false;  // the word is the value of the primary before it
  for (std::size_t at = program.index + 1; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (value_next) {
      value_next = false;
      // An unquoted computed value may become several words, or none, and shift what follows, so
      // it falls through to the test for unknown words: `-name "$p"` is skipped, `-name *.c` is
      // refused and `-name src*` goes on.
      if (!word.computed() || one_quoted_word(word)) continue;
    }
    if (is_unknown_word(word, context)) {
      if (may_begin_with(word, context, kFindStarters)) return unknown_option("find", word);
      continue;
    }
    const std::string_view text = word.value;
    if (!one_of(text, {"-exec", "-execdir", "-ok", "-okdir"})) {
      value_next = find_takes_value(text);
      continue;
    }
    std::size_t end = at + 1;
    for (; end < words.size(); ++end) {
      const ShellWord& inner = words[end];
      // A word that could turn into ";" or "+" would move the command's end, and what follows it
      // would be read as the wrong thing.
      if (is_unknown_word(inner, context) && may_begin_with(inner, context, ";+")) return unknown_option("find", inner);
      // A "+" ends the command only right after {}; elsewhere it is an argument. The test end > at
      // + 1 makes sure the word before it belongs to the command and is not the -exec itself.
      if (inner.value == ";" || (inner.value == "+" && end > at + 1 && words[end - 1].value == "{}")) break;
    }
    if (end == words.size() || end == at + 1) return read_refusal(fmt::format("find {} without its command", text));
    // In `find . -exec rm {} +` the -exec is word 2 and the "+" word 5, so the range is 3 up to,
    // not including, 5. The new context marks {} as text that find replaces.
    program.launched.push_back({Launch::words, at + 1, end, {}, {"{}", false, false}});
    // The walk goes on after the terminator, so a second -exec in the same expression is recorded
    // too.
    at = end;
  }
  return {};
}

// tar: options that name a script or a program, and an archive named host:file.
constexpr std::string_view kTarValueLetters = "gCTXfFLbHVIKN";

// `host:a.tar` is remote, while `./a:b.tar` is a local file because a slash comes before the first
// colon. A name without a colon is local.
bool names_a_remote_archive(std::string_view name) {
  const auto colon = name.find(':');
  return colon != std::string_view::npos && name.substr(0, colon).find('/') == std::string_view::npos;
}

// Made for one call of read(), which sets end_ and force_local_ before any option is judged, since
// archive() depends on the latter. It keeps references, so the words, program and context must
// outlive it.
class TarReader {
 public:
  TarReader(const ShellWords& words, ProgramWords& program, const LaunchContext& context)
      : words_(words), program_(program), context_(context) {}

  Result read() {
    auto end = options_end(words_, program_, context_);
    if (!end) return std::unexpected(end.error());
    end_ = *end;
    // A pass of its own, because --force-local may stand after the archive it applies to, as in
    // `tar -f host:a.tar --force-local`.
    for (std::size_t at = program_.index + 1; at < end_; ++at) {
      if (!is_unknown_word(words_[at], context_) && words_[at].value == "--force-local") force_local_ = true;
    }
    std::size_t at = program_.index + 1;
    if (at < end_ && !is_unknown_word(words_[at], context_) && !words_[at].value.starts_with('-')) {
      // The old style: a first word of letters, whose values follow in their order.
      const std::string_view letters = words_[at].value;
      std::size_t value_at = at + 1;
      // In `tar xfC a.tar dir`, x takes nothing, f takes "a.tar" and C takes "dir"; reading then
      // goes on after both. Letters whose value is of no interest must still use up their word, or
      // later letters would get the wrong one.
      for (const char letter : letters) {
        if (kTarValueLetters.find(letter) == std::string_view::npos || value_at >= end_) continue;
        if (auto r = short_option(letter, {words_[value_at].value, &words_[value_at]}); !r) return r;
        ++value_at;
      }
      at = value_at;
    }
    for (; at < end_; ++at) {
      const ShellWord& word = words_[at];
      if (is_unknown_word(word, context_)) continue;  // options_end found it cannot begin with "-"
      const std::string_view text = word.value;
      if (text.starts_with("--")) {
        if (auto r = long_option(at); !r) return r;
      } else if (is_short_group(text)) {
        for (std::size_t letter = 1; letter < text.size(); ++letter) {
          if (kTarValueLetters.find(text[letter]) == std::string_view::npos) continue;
          if (auto r = short_option(text[letter], short_value(words_, at, letter)); !r) return r;
          break;
        }
      }
    }
    return {};
  }

 private:
  // Takes `at` by reference so that an option whose value is the next word moves read()'s loop
  // past it.
  Result long_option(std::size_t& at) {
    const std::string_view text = words_[at].value;
    for (const std::string_view option : {"to-command", "info-script", "new-volume-script", "use-compress-program"}) {
      if (names_long_option(text, option)) return add_script(program_, long_value(words_, at), context_, text);
    }
    // Compared by its full name and before checkpoint-action, of which it is a beginning.
    // Otherwise `--checkpoint` could be taken for a shortened --checkpoint-action and swallow the
    // word after it.
    if (long_option_name(text) == "checkpoint") return {};  // its value, if any, is joined to it
    if (names_long_option(text, "checkpoint-action")) {
      const OptionValue value = long_value(words_, at);
      if (value.word == nullptr || !value.text.starts_with("exec=")) return {};
      // The 5 is the length of "exec=": `--checkpoint-action=exec=date` hands on the script
      // "date". Actions of other kinds have already returned above without recording anything.
      return add_script(program_, {value.text.substr(5), value.word}, context_, "--checkpoint-action=exec=");
    }
    if (names_long_option(text, "rsh-command") || names_long_option(text, "rmt-command")) {
      return read_refusal(fmt::format("tar {} is not allowed (it names a remote shell program)", text));
    }
    if (names_long_option(text, "file")) return archive(long_value(words_, at));
    return {};
  }

  Result short_option(char letter, OptionValue value) {
    if (letter == 'f') return archive(value);
    if (letter == 'I' || letter == 'F') return add_script(program_, value, context_, fmt::format("-{}", letter));
    return {};
  }

  // GNU tar reaches an archive named host:file through a remote shell.
  Result archive(OptionValue value) {
    if (value.word == nullptr || force_local_) return {};
    const bool remote = is_unknown_word(*value.word, context_) ? !begins_with_a_folder(*value.word)
                                                       : names_a_remote_archive(value.text);
    if (!remote) return {};
    return read_refusal(fmt::format(
        "tar's archive {} could name a remote host, which tar reaches through a remote shell (--force-local reads it "
        "as a file)",
        value.word->written));
  }

  // Its written text begins with plain characters holding a "/" before any ":".
  static bool begins_with_a_folder(const ShellWord& word) {
    // The first telling character decides. A quote counts as not plain, so a quoted name holding
    // an expansion is treated as possibly remote even when a folder follows the quote.
    for (const char c : word.written) {
      if (c == '/') return true;
      if (c == ':' || std::string_view("\\'\"$`*?[]{}").find(c) != std::string_view::npos) return false;
    }
    return false;
  }

  const ShellWords& words_;
  ProgramWords& program_;
  const LaunchContext& context_;
  // The place of "--", or the number of words when there is none; option words and old-style
  // values are read below it.
  std::size_t end_ = 0;
  bool force_local_ = false;
};

// sort --compress-program and split --filter.
Result read_long_launcher(const ShellWords& words, ProgramWords& program, const LaunchContext& context,
                          std::string_view option, bool script) {
  auto end = options_end(words, program, context);
  if (!end) return std::unexpected(end.error());
  // Does not stop at the first match: a repeated option is recorded again. `script` chooses
  // between a text for a shell (split) and the bare name of a program (sort).
  for (std::size_t at = program.index + 1; at < *end; ++at) {
    const std::string_view text = words[at].value;
    if (is_unknown_word(words[at], context) || !names_long_option(text, option)) continue;
    auto added = script ? add_script(program, long_value(words, at), context, text)
                        : add_program(program, long_value(words, at), context, text);
    if (!added) return added;
  }
  return {};
}

// scp: -S names the program it connects through; -F and -o can name commands ssh runs.
constexpr std::string_view kScpValueLetters = "cDFiJloPSX";

// Looks for the letters that can make scp or the ssh under it start something. A group is read up
// to its first letter with a value, whose word is used up even when the letter itself is of no
// interest.
Result read_scp(const ShellWords& words, ProgramWords& program, const LaunchContext& context) {
  auto end = options_end(words, program, context);
  if (!end) return std::unexpected(end.error());
  for (std::size_t at = program.index + 1; at < *end; ++at) {
    const std::string_view text = words[at].value;
    if (is_unknown_word(words[at], context) || !is_short_group(text)) continue;
    for (std::size_t letter = 1; letter < text.size(); ++letter) {
      const char name = text[letter];
      if (kScpValueLetters.find(name) == std::string_view::npos) continue;
      const OptionValue value = short_value(words, at, letter);
      if (name == 'S') {
        if (auto added = add_program(program, value, context, "-S"); !added) return added;
      } else if (name == 'F') {
        return read_refusal("scp -F is not allowed (its file can name commands ssh runs)");
      } else if (name == 'o' && value.word != nullptr) {
        // The keyword ends at "=", a space or a tab and is folded to lower case:
        // `-oProxyCommand=nc h` gives "proxycommand", which ends in "command" and is refused.
        // Without a separator the whole value is the keyword.
        std::string keyword(value.text.substr(0, value.text.find_first_of("= \t")));
        for (char& c : keyword) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (is_unknown_word(*value.word, context) || keyword.ends_with("command") || keyword == "include" ||
            keyword == "permitlocalcommand") {
          return read_refusal(fmt::format("scp -o {} is not allowed (it can name a command ssh runs)", value.text));
        }
      }
      // What is left of the word was the value just taken, so reading it as more letters would be
      // wrong.
      break;
    }
  }
  return {};
}

// script -c runs its command through the user's shell.
constexpr std::string_view kScriptValueLetters = "IOBTmEoc";

Result read_script(const ShellWords& words, ProgramWords& program, const LaunchContext& context) {
  auto end = options_end(words, program, context);
  if (!end) return std::unexpected(end.error());
  for (std::size_t at = program.index + 1; at < *end; ++at) {
    const std::string_view text = words[at].value;
    if (is_unknown_word(words[at], context)) continue;
    if (names_long_option(text, "command")) {
      if (auto added = add_script(program, long_value(words, at), context, text); !added) return added;
      continue;
    }
    if (!is_short_group(text)) continue;
    for (std::size_t letter = 1; letter < text.size(); ++letter) {
      if (kScriptValueLetters.find(text[letter]) == std::string_view::npos) continue;
      // Taken before the letter is compared, so that `at` moves past the value of the other
      // letters too. In `script -qc ls out` the q takes nothing and c, being last, takes "ls".
      const OptionValue value = short_value(words, at, letter);
      if (text[letter] == 'c') {
        if (auto added = add_script(program, value, context, "-c"); !added) return added;
      }
      break;
    }
  }
  return {};
}

// watch runs its words joined as a script for sh -c, or with -x as a command. Its
// options come first.
Result read_watch(const ShellWords& words, ProgramWords& program, const LaunchContext& context) {
  bool exec = false;
  std::size_t at = program.index + 1;
  for (; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    // Refused even when it could not begin with "-", since without a "--" this word could also be
    // the first one of the command.
    if (is_unknown_word(word, context)) return unknown_option("watch", word);
    const std::string_view text = word.value;
    if (text == "--") {
      ++at;
      break;
    }
    if (text.size() < 2 || text[0] != '-') break;
    if (names_long_option(text, "exec")) exec = true;
    // Skips the value standing in the next word, which would otherwise be taken for the start of
    // the command.
    if ((names_long_option(text, "interval") || names_long_option(text, "equexit")) && !has_joined_value(text)) ++at;
    if (is_short_group(text)) {
      for (std::size_t letter = 1; letter < text.size(); ++letter) {
        if (text[letter] == 'x') exec = true;
        if (text[letter] == 'n' || text[letter] == 'q') {
          // `-n 2` has its value in the next word and `-n2` in this one. In `watch -xn 2 ls -l`, x
          // sets exec, n skips the "2", and the command is words 3 up to 5.
          if (letter + 1 == text.size()) ++at;
          break;
        }
      }
    }
  }
  if (at >= words.size()) return {};
  if (exec) {
    // The command keeps the outer context, because its words are still the ones an outer launcher
    // adds to or replaces in.
    program.launched.push_back({Launch::words, at, words.size(), {}, context});
    return {};
  }
  // The words are joined into one script, so a single unknown word could change how the rest is
  // read; all of them must be known, not just the first.
  for (std::size_t k = at; k < words.size(); ++k) {
    if (is_unknown_word(words[k], context) || replaced(words[k], context.replace)) {
      return read_refusal("the script watch runs is computed when the command runs");
    }
  }
  program.launched.push_back({Launch::script_words, at, words.size(), {}, {}});
  return {};
}

// flock FILE COMMAND…, flock FILE -c SCRIPT, flock DESCRIPTOR. Its options come first.
Result read_flock(const ShellWords& words, ProgramWords& program, const LaunchContext& context) {
  std::size_t at = program.index + 1;
  for (; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (is_unknown_word(word, context)) return unknown_option("flock", word);
    const std::string_view text = word.value;
    if (text == "--") {
      ++at;
      break;
    }
    if (text.size() < 2 || text[0] != '-') break;
    // For short groups only a final w or E looks to the next word: `-w 5` skips it, while `-w5`
    // ends in "5" and holds its own value.
    const bool takes_value = names_long_option(text, "timeout") || names_long_option(text, "conflict-exit-code") ||
                             (is_short_group(text) && (text.ends_with('w') || text.ends_with('E')));
    if (takes_value && !has_joined_value(text)) ++at;
  }
  if (at >= words.size()) return {};
  const ShellWord& file = words[at];
  // The file must stay exactly one word, or the command would start elsewhere: `"$f"` is accepted,
  // `$f` and `*.lock` are not.
  if (is_unknown_word(file, context) && (file.has(kPattern) || has_unquoted_expansion(file.written))) {
    return unknown_option("flock", file);  // it could be more words, or none
  }
  const std::size_t command = at + 1;
  if (command == words.size()) return {};
  const ShellWord& first = words[command];
  // This word decides between a script and a command, so it must be known before it is compared
  // with -c.
  if (is_unknown_word(first, context)) return unknown_option("flock", first);
  if (first.value == "-c" || first.value == "--command") {
    if (command + 1 == words.size()) return {};
    return add_script(program, {words[command + 1].value, &words[command + 1]}, context, first.value);
  }
  // In `flock -w 5 a.lock rm b` the file is word 3, so the command is words 4 up to 6.
  program.launched.push_back({Launch::words, command, words.size(), {}, context});
  return {};
}

// sed: its program texts, from -e and --expression or its first operand.
Result read_sed(const ShellWords& words, ProgramWords& program, const LaunchContext& context) {
  auto end = options_end(words, program, context);
  if (!end) return std::unexpected(end.error());
  bool sandbox = false;
  bool has_expression = false;
  InlineVector<OptionValue, 2> programs;
  const ShellWord* first_operand = nullptr;
  // Runs to the last word and not just to *end, because the first operand, which may be the
  // program, can stand after the "--".
  for (std::size_t at = program.index + 1; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    const std::string_view text = word.value;
    if (at >= *end || is_unknown_word(word, context) || text == "-" || !text.starts_with('-')) {
      // The "--" itself is no operand. In `sed -n -- p a.txt`, *end is 2, so "p" at 3 becomes the
      // first operand. An unknown word may also be kept here; it is refused below if it turns out
      // to be the program.
      if (at != *end && first_operand == nullptr) first_operand = &word;
      continue;
    }
    if (text.starts_with("--")) {
      if (names_long_option(text, "file")) return read_refusal("sed --file is not allowed (its program is not read)");
      if (names_long_option(text, "expression")) {
        has_expression = true;
        programs.push_back(long_value(words, at));
      } else if (names_long_option(text, "line-length") && !has_joined_value(text)) {
        ++at;
      } else if (text == "--sandbox") {
        // Set by the full spelling alone, so with a shortened form the programs are still checked.
        sandbox = true;
      }
      continue;
    }
    for (std::size_t letter = 1; letter < text.size(); ++letter) {
      const char name = text[letter];
      if (name == 'f') return read_refusal("sed -f is not allowed (its program is not read)");
      // In `-ie` the "e" is a backup suffix; going on would take the next word for a program.
      if (name == 'i') break;  // the rest is its suffix
      if (name == 'e' || name == 'l') {
        // l is read for its value alone, so that its number is not mistaken for the first operand.
        const OptionValue value = short_value(words, at, letter);
        if (name == 'e') {
          has_expression = true;
          programs.push_back(OptionValue(value));
        }
        break;
      }
    }
  }
  // With -e or --expression the first operand is an input file and is not checked as a program.
  // With no operand either, the null word makes the loop below skip the entry.
  if (!has_expression) programs.push_back({first_operand ? first_operand->value : std::string_view(), first_operand});
  if (sandbox) return {};  // sed then refuses e, r and w itself
  for (const OptionValue& text : programs) {
    if (text.word == nullptr) continue;
    if (is_unknown_word(*text.word, context) || replaced(*text.word, context.replace)) {
      return read_refusal("the sed program is computed when the command runs");
    }
    if (auto checked = check_sed_program(text.text); !checked) return checked;
  }
  return {};
}

// awk: its options come before its program text, which the first operand holds unless
// gawk's -e or --source gave it.
Result read_awk(const ShellWords& words, ProgramWords& program, const LaunchContext& context) {
  InlineVector<OptionValue, 2> programs;
  std::size_t at = program.index + 1;
  for (; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (is_unknown_word(word, context)) {
      // An unknown word that cannot be an option ends the options like any operand. It is then the
      // program, and refused as computed, unless -e or --source has already given one.
      if (may_begin_with(word, context, "-")) return unknown_option(program.name, word);
      break;
    }
    const std::string_view text = word.value;
    if (text == "--") {
      ++at;
      break;
    }
    if (text.size() < 2 || text[0] != '-') break;
    if (text == "--version" || text == "-V" || text == "--help" || text == "-h") continue;
    // The length test leaves out `--s`, which then falls through to the refusal below.
    if (names_long_option(text, "source") && text.size() > 3) {
      programs.push_back(long_value(words, at));
      continue;
    }
    const char letter = text[1];
    if (letter == 'F' || letter == 'v' || letter == 'e') {
      // In `awk -F: -v n=1 PROGRAM f`, -F holds ":" itself and -v takes "n=1" from the next word,
      // so the loop stops at PROGRAM in place 4. Values of -F and -v are used up without a check.
      const OptionValue value = short_value(words, at, 1);
      if (letter == 'e') programs.push_back(OptionValue(value));
      continue;
    }
    // Whatever was not matched above ends here, -f among them, since its program stands in a file.
    return read_refusal(fmt::format("{} {} is not allowed (the exec gate reads awk's program text only)",
                                    program.name, text));
  }
  if (programs.empty()) {
    if (at == words.size()) {
      if (context.appended) return read_refusal(fmt::format("the program of {} would be words xargs adds", program.name));
      return {};
    }
    programs.push_back({words[at].value, &words[at]});
  }
  for (const OptionValue& text : programs) {
    if (text.word == nullptr) continue;
    if (is_unknown_word(*text.word, context) || replaced(*text.word, context.replace)) {
      return read_refusal("the awk program is computed when the command runs");
    }
    if (auto checked = check_awk_program(text.text); !checked) return checked;
  }
  return {};
}

// make runs the recipes of a makefile, which the gate does not read.
Result read_make(const ShellWords& words, const ProgramWords& program, const LaunchContext& context) {
  // Stays true only if there is at least one word and each is a version or help flag. Plain `make`
  // never enters the loop and is refused, as is `make --version all`, where "all" sets it back to
  // false.
  bool shows = false;
  for (std::size_t at = program.index + 1; at < words.size(); ++at) {
    if (is_unknown_word(words[at], context) || !one_of(words[at].value, {"--version", "-v", "--help", "-h"})) {
      shows = false;
      break;
    }
    shows = true;
  }
  // Words added at run time could be targets, so they undo the exception even after --version.
  if (shows && !context.appended) return {};
  return read_refusal(fmt::format("{} runs the recipes of a makefile, which the exec gate does not read", program.name));
}

// One value for each reader, not for each name: the awk and sed variants and gmake share theirs.
enum class Launcher { none, find, tar, sort, split, scp, script, watch, flock, sed, awk, make };

// Runs in step with kLauncherKinds: "gsed" at place 9 is read by the kind at place 9,
// Launcher::sed. A new name needs its kind at the same place there, and both array sizes raised.
constexpr std::array<std::string_view, 16> kLauncherNames{"find", "tar",   "sort", "split", "scp", "script",
                                                          "watch", "flock", "sed", "gsed", "awk", "gawk",
                                                          "mawk",  "nawk",  "make", "gmake"};
constexpr std::array<Launcher, 16> kLauncherKinds{
    Launcher::find,  Launcher::tar,   Launcher::sort, Launcher::split, Launcher::scp, Launcher::script,
    Launcher::watch, Launcher::flock, Launcher::sed,  Launcher::sed,   Launcher::awk, Launcher::awk,
    Launcher::awk,   Launcher::awk,   Launcher::make, Launcher::make};
constexpr ShortNames kLaunchers(kLauncherNames);
// Names are looked up by key alone, so one that does not fit a key must stop the build.
static_assert(kLaunchers.valid(), "a launcher's name is longer than a key holds");

Launcher launcher_of(std::uint64_t name_key) {
  const std::size_t at = kLaunchers.find_key(name_key);
  // The bounds test turns a place outside the table into Launcher::none.
  return at < kLauncherKinds.size() ? kLauncherKinds[at] : Launcher::none;
}

}  // namespace

// The caller must have set program.name_key and program.index. A program outside the table
// succeeds with program.launched untouched, so success does not mean that something was recorded.
std::expected<void, ReadError> read_launcher(const ShellWords& words, ProgramWords& program,
                                             const LaunchContext& context) {
  switch (launcher_of(program.name_key)) {
    case Launcher::none: return {};
    case Launcher::find: return read_find(words, program, context);
    case Launcher::tar: return TarReader(words, program, context).read();
    case Launcher::sort: return read_long_launcher(words, program, context, "compress-program", /*script=*/false);
    case Launcher::split: return read_long_launcher(words, program, context, "filter", /*script=*/true);
    case Launcher::scp: return read_scp(words, program, context);
    case Launcher::script: return read_script(words, program, context);
    case Launcher::watch: return read_watch(words, program, context);
    case Launcher::flock: return read_flock(words, program, context);
    case Launcher::sed: return read_sed(words, program, context);
    case Launcher::awk: return read_awk(words, program, context);
    case Launcher::make: return read_make(words, program, context);
  }
  return {};
}

// These variables bring in options, an archive or a shell that do not stand among the command's
// words, where the readers above would see them. The result is the reason, worded for a message,
// or empty for any other name; the comparison is exact and minds case.
std::string_view launching_variable(std::string_view name) {
  if (name == "TAR_OPTIONS") return "tar reads options from it";
  if (name == "TAPE") return "tar's archive, which may name a remote host";
  if (name == "SHELL") return "the shell flock -c, split --filter and script -c run their scripts with";
  return {};
}

}  // namespace tool::shell
