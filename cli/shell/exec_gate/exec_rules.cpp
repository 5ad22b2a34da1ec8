#include "cli/shell/exec_gate/exec_rules.h"

#include <algorithm>

#include "base/trim.h"
#include "cli/shell/exec_gate/line_reader.h"
#include "cli/shell/exec_gate/short_name.h"

namespace tool::shell {

// A literal rule's words as the shell reads them, so `git commit -m 'a b'` holds three
// words after git; a rule that is no single plain command is split at its blanks.
RuleList::RuleWords RuleList::literal_words(std::string_view rule) {
  RuleWords words;
  if (auto read = read_command_line(rule); read && read->lone_command && read->redirections.empty()) {
    for (const auto& word : read->commands.front().words) {
      words.push_back({std::string(word.value), std::string(word.written), word.computed(), short_name_key(word.value)});
    }
    return words;
  }
  for (std::size_t at = rule.find_first_not_of(base::kWhiteSpace); at != std::string_view::npos;) {
    const auto end = std::min(rule.find_first_of(base::kWhiteSpace, at), rule.size());
    const std::string word(rule.substr(at, end - at));
    words.push_back({word, word, false, short_name_key(word)});
    at = rule.find_first_not_of(base::kWhiteSpace, end);
  }
  return words;
}

// The command's leading words are the rule's words; its first word's value is the rule's
// first word's.
bool RuleList::leads(const RuleWords& rule, const SimpleCommand& command) {
  // The first words' values are alike: the rule was found by them.
  if (rule.size() > command.words.size() || !rule[0].matches_alike_value(command.words[0])) return false;
  for (std::size_t k = 1; k < rule.size(); ++k) {
    if (!rule[k].matches(command.words[k])) return false;
  }
  return true;
}

RuleList RuleList::compile(const std::vector<std::string>& entries) {
  RuleList list;
  for (const auto& entry : entries) {
    const std::string_view rule = base::trim(entry);
    if (rule.empty()) continue;
    const bool is_pattern = rule.size() >= 2 && rule.front() == '/' && rule.back() == '/';
    if (is_pattern) {
      const std::string body(rule.substr(1, rule.size() - 2));
      if (!PatternList::valid_pattern(body)) continue;
      list.anywhere_.add_pattern(body);
      list.searched_.add_pattern(body);
      if (PatternList::depends_on_context(body)) list.position_free_ = false;
    } else {
      if (!PatternList::valid_literal(rule)) continue;
      list.anywhere_.add_literal(rule);
      auto words = literal_words(rule);
      const std::size_t first = list.literal_first_words_.add(words.front().value);
      if (first == list.literal_rules_.size()) list.literal_rules_.emplace_back();
      list.literal_rules_[first].push_back(std::move(words));
    }
    list.texts_.emplace_back(rule);
  }
  list.anywhere_.compile();
  list.searched_.compile();
  return list;
}

bool RuleList::admits(const SimpleCommand& command) const {
  if (!command.words.empty()) {
    if (const std::size_t first = literal_first_words_.find(command.words.front().value); first != WordIndex::kNone) {
      for (const auto& rule : literal_rules_[first]) {
        if (leads(rule, command)) return true;
      }
    }
  }
  return searched_.found_in(command.text);
}

}  // namespace tool::shell
