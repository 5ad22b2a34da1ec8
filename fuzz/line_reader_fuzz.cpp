// Two properties per input.
//
// As a line: the reader never crashes, every simple command it reports is non-empty,
// and the gate, with the single allow rule `echo`, admits a line only when each of its
// commands is an echo, and writes to the standard streams only (no folder is
// write-allowed). The built-in destructive scan and a list of rules find in it exactly
// what RE2 finds with the same patterns searched one by one.
//
// As a recipe: the bytes choose a line of lists, pipelines, subshells, groups, if, while,
// until and for (headers whose variable and words are keywords or allowed names),
// negations, comments, quotes and substitutions, around simple commands `cN …`. The
// reader must report exactly those simple commands, and the gate, allowing the
// even-numbered ones, must admit the line exactly when all of them are even and stand
// without assignments.
#include <re2/re2.h>

#include "cli/shell/exec_gate/builtin_refusals.h"
#include "cli/shell/exec_gate/exec_gate.h"
#include "cli/shell/exec_gate/line_reader.h"
#include "cli/shell/file_gate/path_resolve.h"
#include "cli/shell/exec_gate/pattern_list.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using tool::shell::FileGateSetup;
using tool::shell::FilePolicy;
using tool::shell::FilePolicyData;
using tool::shell::ProtectedPaths;
using tool::shell::RuleList;

const FilePolicy& no_folders() {
  static const FilePolicy files(FilePolicyData{}, FileGateSetup{{}, false, ProtectedPaths()});
  return files;
}

// The built-in destructive patterns as regular expressions, with their labels.
std::string_view destructive_label_by_re2(std::string_view text) {
  static const std::vector<std::pair<std::unique_ptr<RE2>, std::string_view>> patterns = [] {
    std::vector<std::pair<std::unique_ptr<RE2>, std::string_view>> built;
    for (const auto& [pattern, label] : std::vector<std::pair<const char*, std::string_view>>{
             {R"(\brm\s+-[a-zA-Z]*r[a-zA-Z]*f)", "rm -rf"},
             {R"(\brm\s+-[a-zA-Z]*f[a-zA-Z]*r)", "rm -rf"},
             {R"(\bmkfs\b)", "mkfs"},
             {R"(\bdd\s+if=)", "dd if="},
             {R"([|;&]\s*sh\b)", "| sh"},
             {R"([|;&]\s*bash\b)", "| bash"},
             {R"(>\s*/dev/sd)", "> /dev/sd*"}}) {
      built.emplace_back(std::make_unique<RE2>(pattern), label);
    }
    return built;
  }();
  for (const auto& [pattern, label] : patterns) {
    if (RE2::PartialMatch(text, *pattern)) return label;
  }
  return {};
}

// Patterns of several shapes (literal starts, classes, case folding, UTF-8, context,
// anchors, the empty match) and literals, searched together and one by one, in lists
// that narrow anchored patterns by first byte and lists that do not.
void check_rule_search(std::string_view text) {
  static const std::vector<std::string> patterns{
      "curl .*\\| *sh", "(?i)rm -", "é+",  "[a-z]+x", "\\bfoo",    "^ls",    "a|\\.",   "x*",  "\\pL\\d",
      "^(a|b)c",       "^a|b",     "^[^x]y", "^\\bq",  "^$",        "^é",     "^x?",    "^(?i)cd", "^[]a]"};
  static const std::vector<std::string> literals{"git push", "\xc3"};
  static const auto lists = [] {
    std::vector<std::unique_ptr<tool::shell::PatternList>> built;
    for (const bool narrow : {false, true}) {
      // Each pattern alone (searched by itself), then all of them (searched as a set).
      for (const auto& pattern : patterns) {
        built.push_back(std::make_unique<tool::shell::PatternList>(narrow));
        built.back()->add_pattern(pattern);
        built.back()->compile();
      }
      built.push_back(std::make_unique<tool::shell::PatternList>(narrow));
      for (const auto& pattern : patterns) {
        if (pattern != "x*") built.back()->add_pattern(pattern);
      }
      for (const auto& literal : literals) built.back()->add_literal(literal);
      built.back()->compile();
    }
    return built;
  }();
  static const auto one_by_one = [] {
    std::vector<std::unique_ptr<RE2>> each;
    for (const auto& pattern : patterns) each.push_back(std::make_unique<RE2>(pattern));
    return each;
  }();
  bool any = false;
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    const bool found = RE2::PartialMatch(text, *one_by_one[k]);
    if (lists[k]->found_in(text) != found || lists[patterns.size() + 1 + k]->found_in(text) != found) std::abort();
    if (patterns[k] != "x*") any = any || found;
  }
  for (const auto& literal : literals) any = any || text.find(literal) != std::string_view::npos;
  if (lists[patterns.size()]->found_in(text) != any || lists.back()->found_in(text) != any) std::abort();
}

void check_as_a_line(std::string_view line) {
  if (tool::shell::builtin_destructive_label(line) != destructive_label_by_re2(line)) std::abort();
  check_rule_search(line);
  auto read = tool::shell::read_command_line(line);
  if (read) {
    for (const auto& command : read->commands) {
      if (command.words.empty() && !command.has_redirection) std::abort();
      if (command.program > command.words.size() || command.assignments > command.program) std::abort();
    }
  }
  static const auto allow = RuleList::compile({"echo"});
  static const auto deny = RuleList::compile({});
  const auto decision = tool::shell::decide_exec(line, allow, deny, {no_folders(), "/tmp", {}, {}});
  if (!decision.allowed) return;
  if (!read) std::abort();  // admitted what it could not read
  for (const auto& command : read->commands) {
    if (command.words.empty() || command.words.front().value != "echo" || command.words.front().computed()) std::abort();
  }
  for (const auto& redirection : read->redirections) {
    if (!redirection.writes) continue;
    std::string target(redirection.target.value);
    if (!target.starts_with('/')) target.insert(0, "/tmp/");  // where the commands start
    const auto path = tool::shell::absolute_physical(target);
    if (!path || (*path != "/dev/null" && *path != "/dev/stdout" && *path != "/dev/stderr")) std::abort();
  }
}

class Recipe {
 public:
  explicit Recipe(std::string_view bytes) : bytes_(bytes) {}

  // The line, and the programs of its simple commands into `programs`.
  std::string list(int depth) {
    std::string out = pipeline(depth);
    const int more = pick(3);
    for (int k = 0; k < more; ++k) {
      static constexpr std::array<std::string_view, 8> kSeparators{"; ", " && ", " || ", " & ", "\n", " | ",
                                                                   " |\n ", " # c3; echo $(c5)\n"};
      const std::string_view separator = kSeparators[pick(kSeparators.size())];
      out += separator;
      // "!" only begins a pipeline: bash refuses it after a "|", and so does the reader.
      out += pipeline(depth, separator.find('|') != std::string_view::npos);
    }
    return out;
  }

  std::vector<std::string> programs;
  bool admissible = true;  // every command even and without assignments

 private:
  std::size_t pick(std::size_t choices) {
    if (at_ >= bytes_.size()) return 0;
    return static_cast<unsigned char>(bytes_[at_++]) % choices;
  }
  int pick(int choices) { return static_cast<int>(pick(static_cast<std::size_t>(choices))); }

  std::string pipeline(int depth, bool after_a_bar = false) {
    if (depth >= 3) return simple(depth);
    switch (pick(12)) {
      case 0: return "( " + list(depth + 1) + " )" + redirected();
      case 1: return "{ " + list(depth + 1) + "; }" + redirected();
      case 2: {
        std::string out = "if " + list(depth + 1) + "; then " + list(depth + 1);
        if (pick(2) == 1) out += "; elif " + list(depth + 1) + "; then " + list(depth + 1);
        if (pick(2) == 1) out += "; else " + list(depth + 1);
        return out + "; fi" + redirected();
      }
      case 3: return (pick(2) == 0 ? "while " : "until ") + list(depth + 1) + "; do " + list(depth + 1) + "; done";
      case 4: return for_loop(depth);
      case 5: return (after_a_bar ? "" : "! ") + simple(depth);
      default: return simple(depth);
    }
  }

  std::string for_loop(int depth) {
    static constexpr std::array<std::string_view, 7> kNames{"f", "do", "in", "done", "for", "c2", "echo"};
    std::string out = "for " + std::string(kNames[pick(kNames.size())]);
    switch (pick(4)) {
      case 0: out += " do "; break;
      case 1: out += "; do "; break;
      case 2: out += " in" + header_words(depth) + "; do "; break;
      default: out += "\nin" + header_words(depth) + "\ndo "; break;
    }
    return out + list(depth + 1) + (pick(2) == 0 ? "; done" : "\ndone") + redirected();
  }

  std::string header_words(int depth) {
    static constexpr std::array<std::string_view, 7> kWords{"c4", "echo", "do", "done", "in", "'c6 x'", "a#b"};
    std::string out;
    const int count = pick(4);
    for (int k = 0; k < count; ++k) {
      out += ' ';
      out += pick(5) == 0 ? "$( " + list(depth + 1) + " )" : std::string(kWords[pick(kWords.size())]);
    }
    return out;
  }

  std::string simple(int depth) {
    std::string out;
    if (pick(6) == 0) {
      out += "A=1 ";
      admissible = false;
    }
    const int id = pick(8);
    if (id % 2 == 1) admissible = false;
    programs.push_back("c" + std::to_string(id));
    out += programs.back();
    const int args = pick(4);
    for (int k = 0; k < args; ++k) {
      static constexpr std::array<std::string_view, 12> kArgs{
          "c0", "do", "done", "for", "in", "then", "fi", "{", "}", "'x; c7'", "\"c1 && c3\"", "a#b"};
      out += ' ';
      const int kind = depth < 3 ? pick(8) : 7;
      if (kind == 0) {
        out += "$( " + list(depth + 1) + " )";
      } else if (kind == 1) {
        out += "\"$( " + list(depth + 1) + " )\"";
      } else if (kind == 2) {
        out += "x$( " + list(depth + 1) + " )'y'";
      } else {
        out += kArgs[pick(kArgs.size())];
      }
    }
    return out + redirected();
  }

  std::string redirected() { return pick(5) == 0 ? " 2>/dev/null" : ""; }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

void check_as_a_recipe(std::string_view bytes) {
  Recipe recipe(bytes);
  const std::string line = recipe.list(0);
  auto read = tool::shell::read_command_line(line);
  if (!read) std::abort();
  std::vector<std::string> reported;
  for (const auto& command : read->commands) {
    if (command.program >= command.words.size()) std::abort();
    reported.emplace_back(command.words[command.program].value);
  }
  std::vector<std::string> expected = recipe.programs;
  std::sort(reported.begin(), reported.end());
  std::sort(expected.begin(), expected.end());
  if (reported != expected) std::abort();

  static const auto allow = RuleList::compile({"c0", "c2", "c4", "c6"});
  static const auto deny = RuleList::compile({});
  if (tool::shell::decide_exec(line, allow, deny, {no_folders(), "/tmp", {}, {}}).allowed != recipe.admissible) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_as_a_line(bytes);
  check_as_a_recipe(bytes);
  return 0;
}
