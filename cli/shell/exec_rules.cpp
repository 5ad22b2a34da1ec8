#include "cli/shell/exec_rules.h"

#include <algorithm>

#include "base/trim.h"

namespace tool::shell {

namespace {

// A literal rule's words as the shell reads them, so `git commit -m 'a b'` holds three
// words after git; a rule that is no single plain command is split at its blanks.
std::vector<std::string> literal_words(std::string_view rule) {
  std::vector<std::string> words;
  if (auto split = split_command_line(rule); split && split->commands.size() == 1 && split->redirections.empty()) {
    const SimpleCommand& command = split->commands.front();
    if (!command.has_redirection && !command.has_substitution) {
      for (const auto& word : command.words) words.emplace_back(word.value);
      return words;
    }
  }
  for (std::size_t at = rule.find_first_not_of(base::kWhiteSpace); at != std::string_view::npos;) {
    const auto end = std::min(rule.find_first_of(base::kWhiteSpace, at), rule.size());
    words.emplace_back(rule.substr(at, end - at));
    at = rule.find_first_not_of(base::kWhiteSpace, end);
  }
  return words;
}

// The command's words after the first begin with `rest`.
bool continues_with(const SimpleCommand& command, const std::vector<std::string>& rest) {
  if (rest.size() >= command.words.size()) return false;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    if (command.words[k + 1].value != rest[k]) return false;
  }
  return true;
}

}  // namespace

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
      const std::size_t first = list.literal_first_words_.add(words.front());
      if (first == list.literal_rests_.size()) list.literal_rests_.emplace_back();
      words.erase(words.begin());
      list.literal_rests_[first].push_back(std::move(words));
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
      for (const auto& rest : literal_rests_[first]) {
        if (continues_with(command, rest)) return true;
      }
    }
  }
  return searched_.found_in(command.text);
}

}  // namespace tool::shell
