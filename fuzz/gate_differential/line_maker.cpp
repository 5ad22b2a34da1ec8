#include "fuzz/gate_differential/line_maker.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

namespace tool::shell::differential {

namespace {

// Compound commands, substitutions and scripts nest this deep at most.
constexpr int kDeepest = 3;

// What the value of a builtin's option is.
enum class Value { name, number, delimiter, word, code, word_list, path, action, option_name };

// Ties an option letter to the kind of value it takes, so option_word can write a fitting one:
// {'d', Value::delimiter} can become "-d N".
struct ValuedLetter {
  char letter;
  Value value;
};

// What a builtin takes after its options.
enum class Operands { none, words, format, names, declarations, stand_ins, shopt_names, input_name };

// A builtin by its option grammar: the letters that take no value, those that take one.
struct BuiltinShape {
  std::string_view name;
  // May be empty, as for printf; option_word then draws its flag from the valued letters.
  std::string_view flags;
  // A view, not a copy, so the table behind it must outlive the shape. The tables below are
  // constants at namespace scope for that reason.
  std::span<const ValuedLetter> valued;
  Operands operands;
};

constexpr ValuedLetter kPrintfValued[] = {{'v', Value::name}};
constexpr ValuedLetter kReadValued[] = {{'a', Value::name},   {'d', Value::delimiter}, {'i', Value::word},
                                        {'n', Value::number}, {'N', Value::number},    {'p', Value::word},
                                        {'t', Value::number}, {'u', Value::number}};
constexpr ValuedLetter kWaitValued[] = {{'p', Value::name}};
constexpr ValuedLetter kHashValued[] = {{'p', Value::path}};
constexpr ValuedLetter kCompgenValued[] = {{'A', Value::action}, {'G', Value::word}, {'W', Value::word_list},
                                           {'F', Value::name},   {'C', Value::code}, {'P', Value::word},
                                           {'S', Value::word},   {'X', Value::word}};
// Shared by mapfile and readarray, which are two names for one bash builtin. The value of 'C' is
// code because bash runs it as a command while it reads.
constexpr ValuedLetter kMapfileValued[] = {{'d', Value::delimiter}, {'n', Value::number}, {'O', Value::number},
                                           {'s', Value::number},    {'u', Value::number}, {'C', Value::code},
                                           {'c', Value::number}};
// For set, 'o' takes the option's name as its value. In shopt's row 'o' is a plain flag, since
// there the names follow as operands.
constexpr ValuedLetter kSetValued[] = {{'o', Value::option_name}};

// The size is written out and must match the rows: a larger number would leave shapes with an
// empty name for builtin_command to pick. Adding or moving a row also changes what existing inputs
// make. Byte 17 picks row 1, read, out of 16 rows, but row 0, printf, out of 17.
constexpr std::array<BuiltinShape, 16> kBuiltinShapes{{
    {"printf", "", kPrintfValued, Operands::format},
    {"read", "ers", kReadValued, Operands::names},
    {"wait", "fn", kWaitValued, Operands::none},
    {"declare", "aAgilrtuxpfF", {}, Operands::declarations},
    {"typeset", "aAilrtux", {}, Operands::declarations},
    {"export", "fnp", {}, Operands::declarations},
    {"readonly", "afp", {}, Operands::declarations},
    {"unset", "fvn", {}, Operands::names},
    {"hash", "rdlt", kHashValued, Operands::stand_ins},
    {"compgen", "abcdefgjksuv", kCompgenValued, Operands::words},
    {"mapfile", "t", kMapfileValued, Operands::input_name},
    {"readarray", "t", kMapfileValued, Operands::input_name},
    {"shopt", "squpo", {}, Operands::shopt_names},
    {"set", "efuxvhBCEPTk", kSetValued, Operands::none},
    {"type", "aftpP", {}, Operands::stand_ins},
    {"jobs", "lnprs", {}, Operands::none},
}};

// The builtins a made line names that are not in kBuiltinShapes, and the wrappers and
// shells that are no stand-in's name.
constexpr std::array<std::string_view, 15> kOtherBuiltins{"test",    "[",       "getopts", "eval", "trap",
                                                          "source",  ".",       "echo",    "true", "false",
                                                          "command", "builtin", "exec",    "/bin/sh", "/bin/bash"};

// Good for one line: at_ and words_added_ are not reset, so a second make() would go on from where
// the first stopped reading.
class LineMaker {
 public:
  explicit LineMaker(std::string_view bytes) : bytes_(bytes) {}

  MadeLine make() {
    MadeLine made;
    // One draw gives three independent switches. Byte 13 gives 13 % 8 = 5, binary 101, so the
    // first and third are true and the second is false.
    const std::size_t files = pick(8);
    made.work = {(files & 1) != 0, (files & 2) != 0, (files & 4) != 0};
    made.text = list(0);
    // Must come after the call to list, because xargs and find set the flag while the text is
    // being made.
    made.words_added = words_added_;
    return made;
  }

 private:
  // Gives an index below choices. A choice among one costs no byte, and neither does a draw after
  // the end; both return 0, so alternative 0 should be one that does not nest. A byte has 256
  // values, so an alternative past the 256th could not be reached.
  std::size_t pick(std::size_t choices) {
    if (at_ >= bytes_.size() || choices <= 1) return 0;
    // The cast keeps the result the same where char is signed: byte 0xFF counts as 255, not as -1.
    return static_cast<unsigned char>(bytes_[at_++]) % choices;
  }
  // True for remainder 1, not 0, so optional parts are left out once the bytes have run out.
  bool one_in(std::size_t choices) { return pick(choices) == 1; }
  // The list must not be empty, since pick returns 0 even for no choices and that element is then
  // read.
  std::string one_of(std::initializer_list<std::string_view> choices) {
    return std::string(choices.begin()[pick(choices.size())]);
  }
  template <std::size_t N>
  std::string one_of(const std::array<std::string_view, N>& choices) {
    return std::string(choices[pick(N)]);
  }

  // ---- words ------------------------------------------------------------------------

  static bool is_plain(std::string_view text) {
    // An empty text is not plain: written bare it would vanish from the line instead of being an
    // empty word.
    if (text.empty()) return false;
    for (const char c : text) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         std::string_view("_./,=:+%@-").find(c) != std::string_view::npos;
      if (!plain) return false;
    }
    return true;
  }

  // Nothing can be escaped inside single quotes, so a quote in the text closes them, adds an
  // escaped quote and opens them again: it's becomes 'it'\''s'.
  static std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  static std::string double_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      // These four keep a special meaning inside double quotes. Unescaped, a text such as $V would
      // be expanded by bash, and the word's value would no longer be the text.
      if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  static std::string backslashed(std::string_view text) {
    // With no character to escape, the word has to be written as an empty pair of quotes.
    if (text.empty()) return "''";
    std::string out;
    for (const char c : text) {
      if (c == '\n') {
        out += "'\n'";  // a backslash before a line end joins the lines
      } else if (is_plain(std::string_view(&c, 1))) {
        out += c;
      } else {
        out += '\\';
        out += c;
      }
    }
    return out;
  }

  // A word whose value is `text`, quoted in one of the ways bash reads.
  std::string quoted(std::string_view text) {
    // Whichever way is drawn, the word means the same to bash. Nested code passes through here
    // once per level, so quotes made by an inner level are quoted again by the outer one.
    switch (pick(6)) {
      case 0:
        if (is_plain(text)) return std::string(text);
        return single_quoted(text);
      case 1: return single_quoted(text);
      case 2: return double_quoted(text);
      case 3: return backslashed(text);
      case 4: {  // two halves quoted two ways
        // For d0 the half is 1 and the word is 'd'"0". A single character has half 0, which gives
        // an empty quoted part before it and still one word.
        const std::size_t half = text.size() / 2;
        return single_quoted(text.substr(0, half)) + double_quoted(text.substr(half));
      }
      default: {  // a plain start, the rest quoted
        std::size_t plain = 0;
        while (plain < text.size() && is_plain(text.substr(plain, 1))) ++plain;
        // Reached when the whole text is plain or empty. backslashed returns plain text unchanged
        // and turns an empty one into ''. A text such as "a b" goes on to the next line and
        // becomes a' b'.
        if (plain == text.size()) return backslashed(text);
        return std::string(text.substr(0, plain)) + single_quoted(text.substr(plain));
      }
    }
  }

  // The parts in order: the parts of a braced list are made one after the other, where
  // the operands of + may be made in any order, and the same bytes must make the same line
  // whichever compiler built the maker.
  static std::string joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& part : parts) out += part;
    return out;
  }

  std::string allowed_stand_in() { return one_of(kAllowedStandIns); }

  // Commands as text: a list while there is room to nest, else one command.
  std::string code(int depth) { return depth < kDeepest ? list(depth + 1) : stand_in_command(kDeepest); }

  std::string argument(int depth) {
    const bool nests = depth < kDeepest;
    // Five of the twelve draws, 0 and 8 to 11, go straight to the literal words at the end. At the
    // deepest level the three substitutions fall through to them too, which ends the nesting.
    switch (pick(12)) {
      // Written as they stand, so bash expands them. "$1" has a value in a script that shell
      // starts with words after it, and "$v" reads the variable of the for loops pipeline makes.
      case 1: return one_of({"$V", "${V}", "\"$W\"", "$W", "$E", "\"${E}\"", "$1", "\"$v\""});
      case 2:
        if (nests) return "$(" + list(depth + 1) + ")";
        break;
      case 3:
        if (nests) return "\"$(" + list(depth + 1) + ")\"";
        break;
      case 4:
        if (nests) return joined({"x$(", list(depth + 1), ")", quoted("y")});
        break;
      case 5: return one_of({"*", "-?", "[-]v", "?0", "d*", "[a-z]"});
      case 6: return one_of({"{x,y}", "{-v,x}", "{d0,s0}", "{1..2}", "x{a,b}"});
      case 7: return quoted(one_of({"s0", "d0", "f0", "timeout", "env"}));
      default: break;
    }
    // These pass through quoted, so "$V", "*" and "a;b" reach the program as literal text, unlike
    // the expansions and globs above.
    return quoted(one_of({"x", "y", "d0", "-v", "{}", "a b", "*", "it's", "$V", "a;b", "\"q\"", "\\", "a\nb", "-"}));
  }

  std::string arguments(int depth, std::size_t most) {
    // Each argument brings its own leading blank, so callers append the result directly and a
    // count of 0 adds nothing. With most = 3, byte 6 gives 6 % 4 = 2 arguments.
    std::string out;
    for (std::size_t count = pick(most + 1); count > 0; --count) out += ' ' + argument(depth);
    return out;
  }

  std::string assignment(int depth) {
    // Each result ends in a blank, because command puts its program right behind it.
    const bool nests = depth < kDeepest;
    switch (pick(7)) {
      case 1:
        // The quotes keep this substitution as text in the variable, while in the next case bash
        // runs it as it makes the assignment.
        if (nests) return "x=" + quoted("$(" + code(depth) + ")") + ' ';
        break;
      case 2:
        if (nests) return "A=$(" + list(depth + 1) + ") ";
        break;
      case 3: return "V=" + quoted("y z") + ' ';
      case 4: return one_of({"PATH=alt ", "IFS=x ", "BASH_ENV=q ", "SHELLOPTS=x "});
      case 5: return "A=$V ";
      default: break;
    }
    return "A=1 ";
  }

  std::string redirection() {
    // Draws 0 and 5 to 9 give no redirection, so six of the ten leave the command as it is.
    switch (pick(10)) {
      case 1: return " >/dev/null";
      case 2: return " 2>/dev/null";
      case 3: return " <q";
      case 4:
        return one_of({" 2>&1", " &>/dev/null", " </dev/null", " <p", " >&2", " 3>&1", " >>/dev/null"});
      default: return "";
    }
  }

  // ---- builtins -----------------------------------------------------------------------

  std::string name(int depth) {
    switch (pick(9)) {
      case 1: return "a";
      case 2: return quoted("a[1]");
      // The quotes carry the substitution to the builtin as part of a name. Bash can expand a
      // subscript when the builtin uses that name, so the code inside may run even though the line
      // shows only a quoted word.
      case 3: return quoted("a[$(" + code(depth) + ")]");
      case 4: return one_of({"PATH", "IFS", "BASH_ENV", "SHELLOPTS"});
      case 5: return "v";
      case 6: return quoted("a[$V]");
      default: return "x";
    }
  }

  std::string value(Value kind, int depth) {
    switch (kind) {
      case Value::name: return name(depth);
      case Value::number: return one_of({"1", "0", "5"});
      case Value::delimiter: return one_of({"N", "''", "x", "t"});
      case Value::word: return quoted(one_of({"x", "a b", "*", "s"}));
      // Code is either a short fixed command or a whole nested list, quoted so that it is one word
      // for the option that takes it.
      case Value::code: return quoted(pick(2) == 0 ? one_of({"d0", "s0 x"}) : code(depth));
      // compgen expands its word list itself, so a substitution that is quoted on the line can
      // still run there.
      case Value::word_list: return quoted(pick(2) == 0 ? "x y" : "$(" + code(depth) + ")");
      case Value::path: return one_of({"../bin/d0", "../bin/s1", "x"});
      case Value::action: return one_of({"command", "variable", "function", "file"});
      case Value::option_name:
        return one_of({"pipefail", "errexit", "noglob", "posix", "keyword", "braceexpand", "history"});
    }
    // Every kind returns above; this line gives the function a result after the switch.
    return "x";
  }

  // One of a builtin's options, written the ways bash's option reader takes them: alone,
  // in a cluster, with the value attached or in the next word, inside braces or quotes,
  // or as a glob that a file's name may match.
  std::string option_word(const BuiltinShape& shape, int depth) {
    // Flags first, then the valued letters, so for read the string is "ersadinNptu" and byte 4
    // picks 'd'.
    const std::string letters = std::string(shape.flags) + [&] {
      std::string valued;
      for (const auto& letter : shape.valued) valued += letter.letter;
      return valued;
    }();
    if (letters.empty()) return "--";
    const auto valued_of = [&](char c) -> const ValuedLetter* {
      for (const auto& letter : shape.valued) {
        if (letter.letter == c) return &letter;
      }
      return nullptr;
    };
    // Writes the letter alone, or with its value as the next word: 'r' of read gives "-r", 'd' may
    // give "-d N".
    const auto with_value = [&](char c) {
      std::string out = std::string("-") + c;
      if (const auto* valued = valued_of(c)) out += ' ' + value(valued->value, depth);
      return out;
    };
    // The letters are drawn before the form, so they cost the same bytes whichever form follows. A
    // builtin without valued letters leaves valued null, and the forms that need one then fall
    // through to with_value at the end.
    const char any = letters[pick(letters.size())];
    const ValuedLetter* valued = shape.valued.empty() ? nullptr : &shape.valued[pick(shape.valued.size())];
    const char flag = shape.flags.empty() ? any : shape.flags[pick(shape.flags.size())];
    switch (pick(9)) {
      // substr(1) drops the second dash: flag 'r' and "-d N" become "-rd N", where the value still
      // belongs to the last letter.
      case 1: return std::string("-") + flag + with_value(any).substr(1);  // a cluster
      case 2:
        if (valued) return std::string("-") + valued->letter + value(valued->value, depth);  // attached
        break;
      case 3:  // the rest of the word is the value: the next word is an operand, whatever the last letter is
        if (valued) return std::string("-") + valued->letter + any + ' ' + name(depth);
        break;
      case 4: return "--";
      case 5:
        // Bash expands the braces into two words, so "{-d,N}" reaches the builtin as -d N.
        if (valued) return std::string("{-") + valued->letter + ',' + value(valued->value, depth) + '}';
        break;
      case 6: {
        // Only the option itself is quoted again. The part from the first blank on is a value that
        // value() has already written in its final form.
        const std::string option = with_value(any);
        const std::size_t blank = option.find(' ');
        return quoted(option.substr(0, blank)) + (blank == std::string::npos ? "" : option.substr(blank));
      }
      case 7: return one_of({"-?", "-[v]", "-*"});
      case 8: return std::string("+") + flag;
      default: break;
    }
    return with_value(any);
  }

  std::string declaration(int depth) {
    switch (pick(8)) {
      case 1: return name(depth) + "=1";
      case 2: return quoted("x=([$(" + code(depth) + ")]=1)");
      case 3: return "x=" + quoted("$(" + code(depth) + ")");
      case 4: return quoted("a[$(" + code(depth) + ")]=1");
      case 5: return one_of({"PATH=alt", "IFS=x", "A+=1", "a[1]=x"});
      case 6: return "x=" + argument(depth);
      default: return name(depth);
    }
  }

  std::string operands(const BuiltinShape& shape, int depth) {
    // Every kind but none writes its own leading blank. The kinds that loop give zero to two
    // words, while format gives printf its format in every case, with up to two arguments behind
    // it.
    std::string out;
    switch (shape.operands) {
      case Operands::none: break;
      case Operands::words: out = arguments(depth, 1); break;
      case Operands::format:
        out = joined({" ", quoted(one_of({"%s", "x", "%s\\n", "%b", "%q"})), arguments(depth, 2)});
        break;
      case Operands::names:
        for (std::size_t count = pick(3); count > 0; --count) out += ' ' + name(depth);
        break;
      case Operands::declarations:
        for (std::size_t count = pick(3); count > 0; --count) out += ' ' + declaration(depth);
        break;
      case Operands::stand_ins:
        for (std::size_t count = pick(3); count > 0; --count) out += ' ' + quoted(one_of({"s0", "d0", "s1", "x"}));
        break;
      case Operands::shopt_names:
        for (std::size_t count = pick(3); count > 0; --count) {
          out += ' ';
          out += one_of({"extglob", "nullglob", "dotglob", "failglob", "expand_aliases", "nocaseglob", "globstar",
                         "lastpipe", "xpg_echo", "sourcepath", "pipefail", "posix"});
        }
        break;
      case Operands::input_name: out = joined({" ", name(depth), one_of({" <q", " <p", " </dev/null", ""})}); break;
    }
    return out;
  }

  std::string test_command(int depth) {
    // Decided first because "[" needs a closing "]" as its last word, which the return adds.
    const bool bracket = one_in(2);
    std::string out = bracket ? "[" : "test";
    switch (pick(8)) {
      case 1: out += " -v " + name(depth); break;
      case 2: out += " -R " + name(depth); break;
      case 3: out += " x = y"; break;
      case 4: out += " {-v," + name(depth) + "}"; break;
      case 5: out += " -e q"; break;
      case 6: out += ' ' + quoted("-v") + ' ' + name(depth); break;
      case 7: out += " -? " + name(depth); break;
      default: out += " -n x"; break;
    }
    return bracket ? out + " ]" : out;
  }

  std::string builtin_command(int depth) {
    // Draws 1 to 7 are commands whose syntax does not fit a row of kBuiltinShapes. The other five,
    // 0 among them, take a row and write its options and then its operands.
    switch (pick(12)) {
      case 1: return test_command(depth);
      case 2: return joined({"getopts ", quoted("ab:"), " ", name(depth), one_of({"", " -a", " -b x"})});
      case 3: return "jobs -x " + stand_in_command(depth);
      // eval joins its arguments with blanks before it reads them, so two texts make one script:
      // s0 and d0 are run as "s0 d0".
      case 4: return joined({"eval ", quoted(code(depth)), one_in(3) ? " " + quoted(code(depth)) : ""});
      case 5:
        return joined({"trap ", one_of({"", "-- "}), quoted(code(depth)), " ",
                       one_of({"EXIT", "ERR", "DEBUG", "INT", "0"})});
      case 6: return joined({one_of({"source ", ". "}), one_of({"q", "p", "x"})});
      case 7: return joined({one_of({"echo", "true", "false"}), arguments(depth, 2)});
      default: break;
    }
    const BuiltinShape& shape = kBuiltinShapes[pick(kBuiltinShapes.size())];
    std::string out(shape.name);
    for (std::size_t count = pick(3); count > 0; --count) out += ' ' + option_word(shape, depth);
    return out + operands(shape, depth);
  }

  // ---- programs -----------------------------------------------------------------------

  std::string stand_in_command(int depth) {
    const std::string program = one_in(6) ? one_of(kRefusedStandIns) : allowed_stand_in();
    return joined({quoted(program), arguments(depth, 3)});
  }

  // The command a wrapper, xargs or find starts.
  std::string inner(int depth) {
    switch (pick(7)) {
      case 3: return joined({quoted(one_of(kRefusedStandIns)), arguments(depth, 1)});
      case 4:
        // Wrappers stop one level early. Starting from wrapper(0), wrapper(1) and wrapper(2) can
        // follow, and the last one starts something else.
        if (depth < kDeepest - 1) return wrapper(depth + 1);
        break;
      case 5: return shell(depth + 1);
      case 6: return builtin_command(depth + 1);
      default: break;
    }
    return stand_in_command(depth + 1);
  }

  std::string xargs(int depth) {
    // Set even when no command follows; xargs then runs echo with the words it reads.
    words_added_ = true;
    std::string out = "xargs";
    for (std::size_t count = pick(3); count > 0; --count) {
      out += one_of({" -r", " -n 1", " -I{}", " -i", " -0", " -L 1", " -P 2", " -d x", " -a q", " -E x"});
    }
    if (pick(4) != 0) out += joined({" ", inner(depth), one_of({"", " {}"})});
    return out;
  }

  std::string find(int depth) {
    // Set for every form, including -print, which starts nothing.
    words_added_ = true;
    std::string out = "find ." + one_of({"", " -maxdepth 1", " -name x", " -type f", " -name q"});
    switch (pick(6)) {
      case 1: return out + " -exec " + inner(depth) + " {} +";
      // The backslash belongs to the line: a bare semicolon would end the command in bash before
      // find saw its terminator.
      case 2: return out + " -execdir " + inner(depth) + " {} \\;";
      case 3: return out + " -exec " + inner(depth) + " {} \\;";
      case 4: return out + " -ok " + inner(depth) + " \\;";
      case 5: return out + " -print";
      default: return out + " -exec " + inner(depth) + " \\;";
    }
  }

  std::string wrapper(int depth) {
    switch (pick(9)) {
      // The options come before the 5, because timeout takes its first operand as the duration and
      // the next as the command.
      case 1:
        return joined({"timeout", one_of({"", " -s KILL", " -k 1", " --foreground", " -sKILL", " --signal=TERM"}),
                       " 5 ", inner(depth)});
      case 2: return joined({"nice", one_of({"", " -n 1", " -1", " --adjustment=1", " -n1"}), " ", inner(depth)});
      case 3: return "nohup " + inner(depth);
      case 4: return joined({"setsid", one_of({" -w", "", " -f"}), " ", inner(depth)});
      case 5: return joined({"stdbuf", one_of({" -oL", " -o 0", " --output=L", " -i0 -e0"}), " ", inner(depth)});
      case 6: return joined({"command", one_of({"", " -p", " --", " -v"}), " ", inner(depth)});
      case 7: return joined({"exec", one_of({"", " -a n", " -c", " -l"}), " ", inner(depth)});
      case 8: return "builtin " + builtin_command(depth);
      default: break;
    }
    std::string out = "env";
    for (std::size_t count = pick(3); count > 0; --count) {
      out += one_of({" -u x", " -u PATH", " -C .", " A=1", " --", " -i", " -uV", " PATH=alt", " -S 's0 x'", " -"});
    }
    return out + ' ' + inner(depth);
  }

  // A shell given a script: inline, as a file, or on its input.
  std::string shell(int depth) {
    std::string out(one_of({"sh", "bash", "/bin/sh", "/bin/bash"}));
    out += one_of({"", " -e", " -x", " -o pipefail", " -O extglob", " --norc", " -eu", " +e", " -O expand_aliases"});
    switch (pick(6)) {
      case 3: return out + " q";
      case 4: return out + " <q";
      case 5: return out + " -s <q";
      // The script is one quoted word. Of the words after it, bash takes the first as $0 and the
      // next as $1, so in " sh x" the x is what "$1" gives inside the script.
      default: return joined({out, " -c ", quoted(code(depth)), one_of({"", " sh", " sh x"})});
    }
  }

  std::string command(int depth) {
    // The assignment stands in front of whatever is chosen next, so it can also precede a builtin,
    // a wrapper or a shell.
    std::string out = one_in(6) ? assignment(depth) : std::string();
    switch (pick(16)) {
      case 5:
      case 6:
      case 7:
      case 8: out += builtin_command(depth); break;
      case 9:
      case 10: out += wrapper(depth); break;
      case 11: out += shell(depth); break;
      case 12: out += find(depth); break;
      case 13: out += xargs(depth); break;
      default: out += stand_in_command(depth); break;
    }
    return out + redirection();
  }

  // ---- structure ----------------------------------------------------------------------

  std::string list(int depth) {
    // One to three pipelines, with separators only between them. No list ends in one, which lets
    // callers add "; }" or "; then" without a syntax error, as would follow a closing "&".
    std::string out = pipeline(depth);
    for (std::size_t more = pick(3); more > 0; --more) {
      const std::string separator = one_of({"; ", " && ", " || ", " & ", "\n", " | ", " |\n"});
      out += separator;
      // The flag is true after " || " as well, since that separator also holds a bar.
      out += pipeline(depth, separator.find('|') != std::string::npos);
    }
    return out;
  }

  // after_a_bar holds back the "!" and "time" forms, because bash takes these words in front of a
  // whole pipeline and not before a later part of one.
  std::string pipeline(int depth, bool after_a_bar = false) {
    // At the deepest level only a command is made, and its arguments no longer open substitutions.
    if (depth >= kDeepest) return command(depth);
    switch (pick(16)) {
      // The blank after the parenthesis keeps two nested subshells from starting with "((", which
      // bash reads as arithmetic.
      case 1: return joined({"( ", list(depth + 1), " )", redirection()});
      // Braces are reserved words, so bash needs the blank after the first and the semicolon
      // before the last.
      case 2: return joined({"{ ", list(depth + 1), "; }", redirection()});
      case 3: {
        std::string out = joined({"if ", list(depth + 1), "; then ", list(depth + 1)});
        if (one_in(2)) out += joined({"; elif ", list(depth + 1), "; then ", list(depth + 1)});
        if (one_in(2)) out += "; else " + list(depth + 1);
        return out + "; fi" + redirection();
      }
      // Each loop ends: the condition's last command decides.
      case 4: return joined({"while ", list(depth + 1), "; f0; do ", list(depth + 1), "; done", redirection()});
      case 5: return joined({"until ", list(depth + 1), "; s0; do ", list(depth + 1), "; done", redirection()});
      case 6: {
        std::string out = "for v";
        // Without "in", bash loops over the positional parameters. With it, one to three words
        // follow.
        if (!one_in(4)) {
          out += " in";
          for (std::size_t count = pick(3) + 1; count > 0; --count) {
            out += ' ';
            out += pick(3) == 1 ? "$(" + list(depth + 1) + ")" : one_of({"x", "'y z'", "$V", "*", "d0"});
          }
        }
        return joined({out, "; do ", list(depth + 1), "; done", redirection()});
      }
      case 7:
        if (!after_a_bar) return "! " + command(depth);
        break;
      case 8:  // a negated subshell, or with extglob on a pattern
        if (!after_a_bar) return "!(" + list(depth + 1) + ")";
        break;
      case 9:
        if (!after_a_bar) return "time -p " + command(depth);
        break;
      default: break;
    }
    return command(depth);
  }

  // Not a copy: the caller's bytes must stay in place until make() has returned.
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool words_added_ = false;
};

}  // namespace

// The maker is a temporary, but the text returned is a string of its own and does not depend on
// the bytes.
MadeLine make_line(std::string_view bytes) { return LineMaker(bytes).make(); }

std::vector<std::string> admitted_programs() {
  std::vector<std::string> names;
  for (const auto name : kAllowedStandIns) names.emplace_back(name);
  for (const auto& shape : kBuiltinShapes) names.emplace_back(shape.name);
  for (const auto name : kOtherBuiltins) names.emplace_back(name);
  for (const auto& program : kRealPrograms) names.emplace_back(program.name);
  return names;
}

}  // namespace tool::shell::differential
