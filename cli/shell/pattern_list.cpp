#include "cli/shell/pattern_list.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>

namespace tool::shell {

namespace {

RE2::Options pattern_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// The bytes a match of `pattern` can begin with, or none known. A match that no
// context changes is, wherever it is found, also a match of the pattern anchored at its
// own start, so its first byte lies between the least and the greatest first byte of
// such matches. A pattern that matches the empty text can match anywhere.
bool first_bytes_of(const RE2& pattern, std::string_view body, std::array<bool, 256>& bytes) {
  if (PatternList::depends_on_context(body)) return false;
  std::string least;
  std::string greatest;
  // A longer range keeps its first bytes exact: the engine rounds its last byte up.
  if (!pattern.PossibleMatchRange(&least, &greatest, 8) || least.empty()) return false;
  const unsigned from = static_cast<unsigned char>(least.front());
  const unsigned to = greatest.empty() ? 255 : static_cast<unsigned char>(greatest.front());
  for (unsigned byte = from; byte <= to && byte < bytes.size(); ++byte) bytes[byte] = true;
  return true;
}

}  // namespace

// Should the set's matcher fail (out of memory), each pattern is tried on its own: no
// pattern is ever skipped.
struct PatternList::Set {
  RE2::Set set{pattern_options(), RE2::UNANCHORED};
  bool usable = true;
};

PatternList::PatternList() = default;
PatternList::~PatternList() = default;
PatternList::PatternList(PatternList&&) noexcept = default;
PatternList& PatternList::operator=(PatternList&&) noexcept = default;

bool PatternList::valid_pattern(const std::string& body) { return RE2(body, pattern_options()).ok(); }

bool PatternList::valid_literal(std::string_view text) { return valid_pattern(RE2::QuoteMeta(text)); }

bool PatternList::depends_on_context(std::string_view body) {
  for (std::size_t at = 0; at < body.size(); ++at) {
    if (body[at] == '^' || body[at] == '$') return true;
    if (body[at] == '\\' && at + 1 < body.size()) {
      if (std::string_view("bBAz").find(body[at + 1]) != std::string_view::npos) return true;
      ++at;
    }
  }
  return false;
}

void PatternList::add_literal(std::string_view text) { literals_.emplace_back(text); }

void PatternList::add_pattern(const std::string& body) {
  patterns_.push_back(std::make_unique<RE2>(body, pattern_options()));
  if (!first_bytes_of(*patterns_.back(), body, first_bytes_)) any_text_ = true;
  if (!set_) set_ = std::make_unique<Set>();
  if (set_->usable && set_->set.Add(body, nullptr) < 0) set_->usable = false;
}

void PatternList::compile() {
  // One pattern is searched by itself, with the engine's own shortcuts.
  if (patterns_.size() < 2) {
    set_.reset();
    return;
  }
  if (set_->usable && !set_->set.Compile()) set_->usable = false;
}

bool PatternList::could_match(std::string_view text) const {
  return any_text_ || std::any_of(text.begin(), text.end(), [this](char c) { return first_bytes_[static_cast<unsigned char>(c)]; });
}

bool PatternList::found_in(std::string_view text) const {
  for (const auto& literal : literals_) {
    if (text.find(literal) != std::string_view::npos) return true;
  }
  if (patterns_.empty() || !could_match(text)) return false;
  if (set_ && set_->usable) {
    RE2::Set::ErrorInfo error{};
    if (set_->set.Match(text, nullptr, &error)) return true;
    if (error.kind == RE2::Set::kNoError) return false;
  }
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [text](const auto& pattern) { return RE2::PartialMatch(text, *pattern); });
}

}  // namespace tool::shell
