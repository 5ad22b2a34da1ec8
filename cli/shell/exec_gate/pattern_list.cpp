#include "cli/shell/exec_gate/pattern_list.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <optional>

namespace tool::shell {

namespace {

// Up to so many patterns' starts are each looked for in the text; more are judged by the
// first bytes of their matches alone.
constexpr std::size_t kFewStarts = 4;

RE2::Options pattern_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// Found anywhere in the text; no submatches wanted.
bool search(const RE2& pattern, std::string_view text) {
  return pattern.Match(text, 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

struct ByteRange {
  unsigned from = 0;
  unsigned to = 255;
};

// The least and the greatest first byte of the pattern's matches at the start of a
// text; none known when it can match the empty text.
std::optional<ByteRange> first_byte_range(const RE2& pattern) {
  std::string least;
  std::string greatest;
  // A longer range keeps its first bytes exact: the engine rounds its last byte up.
  if (!pattern.PossibleMatchRange(&least, &greatest, 8) || least.empty()) return std::nullopt;
  return ByteRange{static_cast<unsigned char>(least.front()),
                   greatest.empty() ? 255u : static_cast<unsigned char>(greatest.front())};
}

// The bytes a match of `pattern` can begin with, or none known. A match that no
// context before it changes is, wherever it is found, also a match of the pattern at the
// start of the rest of the text, so its first byte lies in that range.
bool first_bytes_of(const RE2& pattern, std::string_view body, std::array<bool, 256>& bytes) {
  if (PatternList::depends_on_context(body)) return false;
  const auto range = first_byte_range(pattern);
  if (!range) return false;
  for (unsigned byte = range->from; byte <= range->to && byte < bytes.size(); ++byte) bytes[byte] = true;
  return true;
}

// The text every match of `pattern` begins with, or none known: the bytes the least and
// the greatest text a match can start with share (as with first_bytes_of, a match found
// anywhere is one at the start of the rest of the text).
std::string required_start(const RE2& pattern, std::string_view body) {
  if (PatternList::depends_on_context(body)) return {};
  std::string least;
  std::string greatest;
  if (!pattern.PossibleMatchRange(&least, &greatest, 8)) return {};
  const auto shared = std::mismatch(least.begin(), least.end(), greatest.begin(), greatest.end());
  return std::string(least.begin(), shared.first);
}

// ^ followed by the rest of the pattern as one whole (no | outside parentheses, ^ not
// repeated): every match then starts where the text does. Anything unusual reads as not
// anchored.
bool starts_anchored(std::string_view body) {
  if (body.empty() || body[0] != '^') return false;
  if (body.size() > 1 && std::string_view("*+?{").find(body[1]) != std::string_view::npos) return false;
  int depth = 0;
  for (std::size_t at = 1; at < body.size(); ++at) {
    const char c = body[at];
    if (c == '\\') {
      if (at + 1 < body.size() && body[at + 1] == 'Q') return false;  // \Q…\E quotes anything
      ++at;
    } else if (c == '[') {
      std::size_t end = at + 1;
      if (end < body.size() && body[end] == '^') ++end;
      if (end < body.size() && body[end] == ']') ++end;
      for (; end < body.size() && body[end] != ']'; ++end) {
        if (body[end] == '\\') {
          ++end;
        } else if (body[end] == '[' && end + 1 < body.size() && body[end + 1] == ':') {
          end = body.find(":]", end + 2);
          if (end == std::string_view::npos) return false;
          ++end;
        }
      }
      if (end >= body.size()) return false;
      at = end;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return false;
    } else if (c == '|' && depth == 0) {
      return false;
    }
  }
  return depth == 0;
}

}  // namespace

// Should the set's matcher fail (out of memory), each pattern is tried on its own: no
// pattern is ever skipped.
struct PatternList::Set {
  RE2::Set set{pattern_options(), RE2::UNANCHORED};
  bool usable = true;
};

PatternList::PatternList() = default;
PatternList::PatternList(bool narrow_anchored) : narrow_anchored_(narrow_anchored) {}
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

void PatternList::add_literal(std::string_view text) { literals_.emplace_back(std::string(text)); }

void PatternList::add_pattern(const std::string& body) {
  patterns_.push_back(std::make_unique<RE2>(body, pattern_options()));
  shapes_.push_back(LiteralShape::of(body));
  if (!shapes_.back()) every_pattern_shaped_ = false;
  const RE2& pattern = *patterns_.back();
  if (narrow_anchored_ && starts_anchored(body)) {
    const auto index = static_cast<std::uint32_t>(patterns_.size() - 1);
    const ByteRange range = first_byte_range(pattern).value_or(ByteRange{});
    for (unsigned byte = range.from; byte <= range.to; ++byte) anchored_by_first_byte_[byte].push_back(index);
    ++anchored_count_;
  } else if (!first_bytes_of(pattern, body, first_bytes_)) {
    any_text_ = true;
  } else if (auto start = required_start(pattern, body); !start.empty()) {
    starts_.emplace_back(std::move(start));
  } else {
    every_start_known_ = false;
  }
  if (!set_) set_ = std::make_unique<Set>();
  if (set_->usable && set_->set.Add(body, nullptr) < 0) set_->usable = false;
}

void PatternList::compile() {
  constexpr std::size_t kFew = 4;
  few_first_bytes_.clear();
  for (std::size_t byte = 0; byte < first_bytes_.size() && few_first_bytes_.size() <= kFew; ++byte) {
    if (first_bytes_[byte]) few_first_bytes_ += static_cast<char>(byte);
  }
  if (few_first_bytes_.size() > kFew) few_first_bytes_.clear();
  // One pattern is searched by itself, with the engine's own shortcuts.
  if (patterns_.size() < 2) {
    set_.reset();
    return;
  }
  if (set_->usable && !set_->set.Compile()) set_->usable = false;
}

bool PatternList::could_match(std::string_view text) const {
  if (patterns_.size() == anchored_count_) return false;
  if (any_text_) return true;
  if (every_start_known_ && !starts_.empty() && starts_.size() <= kFewStarts) {
    return std::any_of(starts_.begin(), starts_.end(),
                       [text](const LiteralFinder& start) { return start.found_in(text); });
  }
  if (!few_first_bytes_.empty()) {
    return std::any_of(few_first_bytes_.begin(), few_first_bytes_.end(),
                       [text](char byte) { return text.find(byte) != std::string_view::npos; });
  }
  return std::any_of(text.begin(), text.end(), [this](char c) { return first_bytes_[static_cast<unsigned char>(c)]; });
}

bool PatternList::pattern_found_in(std::size_t index, std::string_view text) const {
  const auto& shape = shapes_[index];
  return shape ? shape->matches(text) : search(*patterns_[index], text);
}

bool PatternList::found_in(std::string_view text) const {
  for (const auto& literal : literals_) {
    if (literal.found_in(text)) return true;
  }
  if (patterns_.empty()) return false;
  const bool others_may_match = could_match(text);
  if (!others_may_match && !text.empty() && anchored_count_ > 0) {
    const auto& candidates = anchored_by_first_byte_[static_cast<unsigned char>(text.front())];
    if (candidates.empty()) return false;
    if (candidates.size() == 1) return pattern_found_in(candidates.front(), text);
  } else if (!others_may_match && anchored_count_ == 0) {
    return false;
  }
  if (every_pattern_shaped_) {
    return std::any_of(shapes_.begin(), shapes_.end(), [text](const auto& shape) { return shape->matches(text); });
  }
  if (set_ && set_->usable) {
    RE2::Set::ErrorInfo error{};
    if (set_->set.Match(text, nullptr, &error)) return true;
    if (error.kind == RE2::Set::kNoError) return false;
  }
  for (std::size_t index = 0; index < patterns_.size(); ++index) {
    if (pattern_found_in(index, text)) return true;
  }
  return false;
}

}  // namespace tool::shell
