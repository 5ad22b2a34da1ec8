// The exec policy's rules: a user's rule is a literal text, or, written between two
// slashes, an RE2 pattern. A deny rule refuses whatever text it is found in anywhere. An
// allow rule judges one simple command: a literal admits a command whose leading words
// are its own words (`git status` admits `git status -s`, not `cat git status` nor a
// path that holds the text), a pattern is searched in the command as written. A list's
// patterns are matched together in one pass.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/command_split.h"

namespace tool::shell {

class RuleList {
 public:
  // Entries are trimmed; empty ones are no rule; patterns that do not compile are
  // skipped (the other rules still apply).
  static RuleList compile(const std::vector<std::string>& entries);

  RuleList();
  ~RuleList();
  RuleList(RuleList&&) noexcept;
  RuleList& operator=(RuleList&&) noexcept;

  // Some rule, literal or pattern, is found anywhere in `text`.
  bool matches(std::string_view text) const;
  // Some rule admits `command` (see above).
  bool admits(const SimpleCommand& command) const;
  // True when no rule anchors itself (^ $ \b \B \A \z): a rule matching part of a text
  // then matches the whole text too, so a line none matches has no piece one matches.
  bool position_free() const { return position_free_; }
  // The trimmed texts of the rules that compiled, in file order.
  const std::vector<std::string>& texts() const { return texts_; }
  bool empty() const { return texts_.empty(); }

 private:
  std::vector<std::string> texts_;
  bool position_free_ = true;
  struct Patterns;  // the compiled patterns, matched together
  std::unique_ptr<Patterns> anywhere_;  // every rule, literals quoted
  std::unique_ptr<Patterns> searched_;  // the pattern rules alone
  // The literal rules' words, sorted, so the rules a command's first word can start are
  // found by one search.
  std::vector<std::vector<std::string>> literal_words_;
};

// The interactive and privileged programs that are never run (sorted by byte order).
const std::vector<std::string>& builtin_interactive_programs();
bool is_builtin_interactive(std::string_view program_base_name);

// The label of the first built-in destructive pattern found in `command`, or empty.
std::string_view builtin_destructive_label(std::string_view command);
// Every label, in pattern order, each once.
const std::vector<std::string>& builtin_destructive_labels();

}  // namespace tool::shell
