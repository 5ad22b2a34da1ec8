// The exec policy's rules: a user's rule is a literal text, or, written between two
// slashes, an RE2 pattern. A deny rule refuses whatever text it is found in anywhere. An
// allow rule judges one simple command: a literal admits a command whose leading words
// are its own words (`git status` admits `git status -s`, not `cat git status` nor a
// path that holds the text), a pattern is searched in the command as written. A word
// known only when the line runs ($NAME, a glob) matches a rule's word only when both
// are written alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/exec_gate/pattern_list.h"
#include "cli/shell/exec_gate/shell_words.h"
#include "cli/shell/exec_gate/short_name.h"
#include "cli/shell/exec_gate/word_index.h"

namespace tool::shell {

class RuleList {
 public:
  // Entries are trimmed; empty ones are no rule; patterns that do not compile are
  // skipped (the other rules still apply).
  static RuleList compile(const std::vector<std::string>& entries);

  // Some rule, literal or pattern, is found anywhere in `text`.
  bool matches(std::string_view text) const { return anywhere_.found_in(text); }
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
  PatternList anywhere_;  // every rule
  PatternList searched_{/*narrow_anchored=*/true};  // the pattern rules alone
  // A literal rule's word as the shell reads it.
  struct RuleWord {
    std::string value;
    std::string written;
    bool computed = false;
    std::uint64_t key = 0;  // short_name_key(value)
    // Inline: every literal rule found by a command's first word asks for each word.
    bool matches(const ShellWord& word) const {
      if (computed) return word.computed() && word.written == written;
      if (word.computed() || word.value.size() != value.size()) return false;
      // Of two words of one length and at most eight bytes, the keys are alike when the words are.
      const bool same_value = key != 0 ? short_name_key(word.value) == key : word.value == value;
      return same_value && matches_alike_value(word);
    }
    // The same, for a word whose value is known to be `value`.
    bool matches_alike_value(const ShellWord& word) const {
      if (computed) return word.computed() && word.written == written;
      // An unquoted ~ is the home folder, a quoted one a folder of that name.
      return !word.computed() && word.written.starts_with('~') == written.starts_with('~');
    }
  };
  using RuleWords = std::vector<RuleWord>;
  static RuleWords literal_words(std::string_view rule);
  static bool leads(const RuleWords& rule, const SimpleCommand& command);

  // The literal rules' words, by the number their first word's value has in
  // literal_first_words_.
  WordIndex literal_first_words_;
  std::vector<std::vector<RuleWords>> literal_rules_;
};

}  // namespace tool::shell
