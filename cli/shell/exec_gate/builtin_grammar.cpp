/*
 * Holds the table that says how the gate reads each bash builtin listed, and finds the row for a
 * command's program. The rows are compile-time constants; their names are copied out in the same
 * order and indexed by a short integer key, and the position found there picks the row.
 * check_builtin then follows the row's reading: it lets the words pass, refuses the builtin, or
 * checks options and words against the letters given here. A program without a row passes
 * check_builtin as no builtin, so dropping a row turns off these checks for that name.
 */
#include "cli/shell/exec_gate/builtin_grammar.h"

#include <array>

#include "cli/shell/exec_gate/short_name.h"

namespace tool::shell {

namespace {

using R = BuiltinReading;
using W = BuiltinWords;

// declare and its two other names read the same options.
constexpr BuiltinGrammar declaring(std::string_view name) {
  // i and n stand in both flags and denied: check_options looks at denied first, so `declare -ri
  // x` takes the r and is refused at the i. With plus set, a word such as +x is read as options
  // too, and +i is refused like -i. compound_always makes check_declaration look at how each value
  // begins, whatever letters were given: `a=$x` is refused because the expansion might supply a
  // "(", while the value in `a=x$y` starts with a written x and is not taken for a compound
  // assignment. The export and readonly rows leave it out, so there the check depends on -a or -A.
  return BuiltinGrammar{.name = name,
                        .flags = "acfgilnprtuxAFGI",
                        .denied = "in",
                        .plus = true,
                        .words = W::declarations,
                        .compound_always = true,
                        .why = "the shell then evaluates the values it is given as arithmetic or as names"};
}

// Bash 5.2's builtins but those read with the programs that run others. The letters are
// those bash's reader accepts for each; numbers (exit, shift, kill, ulimit, read -n, …)
// are read as decimal numbers, never as arithmetic.
constexpr std::array kGrammars{
    // Text only: what they print, compare or count; computed words change nothing else.
    BuiltinGrammar{.name = ":", .reading = R::words, .why = "it does nothing"},
    BuiltinGrammar{.name = "true", .reading = R::words, .why = "it does nothing"},
    BuiltinGrammar{.name = "false", .reading = R::words, .why = "it does nothing"},
    BuiltinGrammar{.name = "echo", .reading = R::words, .why = "it prints its words (-n, -e and -E only change how)"},
    BuiltinGrammar{.name = "exit", .reading = R::words, .why = "its word is a decimal status"},
    BuiltinGrammar{.name = "return", .reading = R::words, .why = "its word is a decimal status"},
    BuiltinGrammar{.name = "logout", .reading = R::words, .why = "its word is a decimal status"},
    BuiltinGrammar{.name = "shift", .reading = R::words, .why = "its word is a decimal count"},
    BuiltinGrammar{.name = "break", .reading = R::words, .why = "its word is a decimal count"},
    BuiltinGrammar{.name = "continue", .reading = R::words, .why = "its word is a decimal count"},
    BuiltinGrammar{.name = "caller", .reading = R::words, .why = "its word is a decimal frame number"},
    BuiltinGrammar{.name = "times", .reading = R::words, .why = "it prints the shell's times"},
    BuiltinGrammar{.name = "fg", .reading = R::words, .why = "its words name jobs"},
    BuiltinGrammar{.name = "bg", .reading = R::words, .why = "its words name jobs"},
    BuiltinGrammar{.name = "kill", .reading = R::words, .why = "its words are signals, processes and jobs"},
    BuiltinGrammar{.name = "ulimit", .reading = R::words, .why = "its words are limits and decimal values"},
    BuiltinGrammar{.name = "dirs", .reading = R::words, .why = "its words choose what of the folder stack it shows"},
    BuiltinGrammar{.name = "pushd", .reading = R::words, .why = "its words are a folder or a place in the stack"},
    BuiltinGrammar{.name = "popd", .reading = R::words, .why = "its words are a place in the folder stack"},
    // Options that only change what they print or how they find a folder.
    BuiltinGrammar{.name = "cd",
                   .flags = "eLP@",
                   .computed_harmless = true,
                   .why = "its options only change how it resolves the folder"},
    BuiltinGrammar{.name = "pwd", .flags = "LP", .computed_harmless = true, .why = "its options change what it prints"},
    BuiltinGrammar{.name = "type", .flags = "afptP", .computed_harmless = true, .why = "it prints what names are"},
    BuiltinGrammar{.name = "help", .flags = "dms", .computed_harmless = true, .why = "it prints help"},
    BuiltinGrammar{.name = "umask", .flags = "pS", .computed_harmless = true, .why = "it prints or sets the file mask"},
    BuiltinGrammar{.name = "unalias", .flags = "a", .computed_harmless = true, .why = "it only removes aliases"},
    BuiltinGrammar{.name = "disown", .flags = "ahr", .computed_harmless = true, .why = "it only forgets jobs"},
    // Options with harm among them: a computed word where options are read is refused.
    BuiltinGrammar{.name = "printf", .valued = "v", .named = "v", .why = "-v names the variable it sets"},
    BuiltinGrammar{.name = "read",
                   .flags = "rs",
                   .valued = "adinNptu",
                   .named = "a",
                   .denied = "e",
                   .words = W::names,
                   .why = "it reads the line through readline, which reads a start-up file of its own"},
    BuiltinGrammar{.name = "mapfile",
                   .flags = "t",
                   .valued = "cdnsuOC",
                   .denied = "C",
                   .words = W::names,
                   .why = "it runs its callback as commands"},
    BuiltinGrammar{.name = "wait", .flags = "fn", .valued = "p", .named = "p", .why = "-p names the variable it sets"},
    BuiltinGrammar{.name = "getopts", .words = W::getopts, .why = "it sets the variable it is given"},
    declaring("declare"),
    declaring("typeset"),
    declaring("local"),
    BuiltinGrammar{.name = "export", .flags = "afnpA", .words = W::declarations, .why = "it sets the names"},
    BuiltinGrammar{.name = "readonly", .flags = "afnpA", .words = W::declarations, .why = "it sets the names"},
    BuiltinGrammar{.name = "unset", .flags = "fnv", .words = W::names, .why = "it unsets the variables named"},
    BuiltinGrammar{
        .name = "hash", .flags = "dlrt", .valued = "p", .denied = "p", .why = "it sets which file a name runs"},
    BuiltinGrammar{.name = "jobs",
                   .flags = "lnprs",
                   .denied = "x",
                   .why = "it runs its words as a command"},
    BuiltinGrammar{.name = "compgen",
                   .flags = "abcdefgjksuv",
                   .valued = "oAGPSXCFW",
                   .denied = "CFW",
                   .why = "-C and -F run commands, and -W's word list is expanded, running what it holds"},
    BuiltinGrammar{.name = "history",
                   .flags = "acnprsw",
                   .valued = "d",
                   .denied = "anrw",
                   .why = "it reads or writes a history file"},
    BuiltinGrammar{.name = "enable",
                   .flags = "anps",
                   .valued = "f",
                   .denied = "f",
                   .words = W::none,
                   .why = "it switches builtins on or off and loads new ones"},
    BuiltinGrammar{.name = "alias", .flags = "p", .words = W::none, .why = "a name would then run other commands"},
    BuiltinGrammar{.name = "shopt", .flags = "opqsu", .words = W::shell_options, .why = "it sets shell options"},
    BuiltinGrammar{.name = "set", .reading = R::set, .why = "it sets shell options"},
    BuiltinGrammar{.name = "test", .reading = R::test, .why = "-v and -R evaluate a subscript of the name they test"},
    BuiltinGrammar{.name = "[", .reading = R::test, .why = "-v and -R evaluate a subscript of the name they test"},
    // Never run here.
    BuiltinGrammar{.name = "let", .reading = R::refused, .why = "arithmetic"},
    BuiltinGrammar{.name = ".", .reading = R::refused, .why = "it runs the commands of a file the gate has not read"},
    BuiltinGrammar{.name = "source",
                   .reading = R::refused,
                   .why = "it runs the commands of a file the gate has not read"},
    BuiltinGrammar{.name = "bind", .reading = R::refused, .why = "it binds keys to commands"},
    BuiltinGrammar{.name = "fc", .reading = R::refused, .why = "it runs commands of the history and an editor"},
    BuiltinGrammar{.name = "complete",
                   .reading = R::refused,
                   .why = "programmable completion serves a terminal, and its -C and -F run commands"},
    BuiltinGrammar{.name = "compopt", .reading = R::refused, .why = "programmable completion serves a terminal"},
    BuiltinGrammar{.name = "suspend", .reading = R::refused, .why = "it stops the shell until a signal continues it"},
};

// Position for position the same order as kGrammars, because find_builtin_grammar uses the place
// of a name found here as an index into that table. Deriving the names from the rows keeps the two
// in step when a row is added or moved.
constexpr std::array<std::string_view, kGrammars.size()> kNames = [] {
  // Constant evaluation may not read an uninitialized element, so the array starts out as empty
  // views before the loop fills it.
  std::array<std::string_view, kGrammars.size()> names{};
  for (std::size_t at = 0; at < kGrammars.size(); ++at) names[at] = kGrammars[at].name;
  return names;
}();

// Every command's program is looked up here: by its key, not compared with each name.
constexpr ShortNames<kNames.size(), 9> kBuiltins(kNames);
// Stops the build when a new row's name does not fit a key, instead of leaving a row that lookup
// by key could not tell apart. The longest names in the table, such as readonly and complete, have
// eight letters; readarray, with nine, is matched by its text instead.
static_assert(kBuiltins.valid(), "a builtin's name is longer than a key holds");

// The position of the row that readarray shares, worked out by the compiler so that rows may be
// moved freely. The search has no bound of its own: were the mapfile row removed, it would index
// past the array, which is no constant expression, and the build would fail.
constexpr std::size_t kMapfile = [] {
  std::size_t at = 0;
  while (kGrammars[at].name != "mapfile") ++at;
  return at;
}();

}  // namespace

// Apart from readarray the lookup goes by `key` alone, so the caller must pass the key made from
// the same word as `name`. For `readarray -C f a` it gives the mapfile row, whose denied C refuses
// the callback; the message still says readarray, since check_options prints the word as given.
const BuiltinGrammar* find_builtin_grammar(std::string_view name, std::uint64_t key) {
  // readarray is mapfile, and longer than a key.
  const std::size_t at = name == "readarray" ? kMapfile : kBuiltins.find_key(key);
  // A position outside the table means that the name is no builtin listed here, and check_builtin
  // takes the null as a program for the rules to judge. Otherwise the pointer leads into the
  // constant table, so it stays valid for the whole run and the caller must not free it.
  return at < kGrammars.size() ? &kGrammars[at] : nullptr;
}

}  // namespace tool::shell
