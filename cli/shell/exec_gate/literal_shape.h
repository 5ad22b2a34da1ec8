// A pattern whose whole meaning is a test of literal text at the start of a
// text (`^git`,
// `^git status$`, `^grep( |$)`): decided by comparing bytes, without the
// engine's fixed cost per call. Only these exact shapes are recognised; any
// other pattern has none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tool::shell {

class LiteralShape {
 public:
  // The shape of `body`, a valid pattern under the rules' options
  // (case-sensitive, `^` and `$` at the ends of the text only); none when it is
  // not one of the shapes above.
  static std::optional<LiteralShape> of(std::string_view body);

  // Whether the pattern is found in `text`.
  bool matches(std::string_view text) const {
    // By hand: the literals are a few bytes, shorter than a call to compare them costs.
    if (text.size() < literal_.size()) return false;
    for (std::size_t at = 0; at < literal_.size(); ++at) {
      if (text[at] != literal_[at]) return false;
    }
    switch (end_) {
      case End::anything:
        return true;
      case End::text_end:
        return text.size() == literal_.size();
      case End::space_or_text_end:
        return text.size() == literal_.size() || text[literal_.size()] == ' ';
    }
    return false;
  }

 private:
  enum class End { anything, text_end, space_or_text_end };
  LiteralShape(std::string literal, End end) : literal_(std::move(literal)), end_(end) {}

  std::string literal_;
  End end_;
};

}  // namespace tool::shell
