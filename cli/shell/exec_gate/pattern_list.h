// Literal texts and RE2 patterns searched anywhere in a text, all of them at once: a
// deny list against a whole line, an allow list's patterns against one command.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/exec_gate/literal_finder.h"
#include "cli/shell/exec_gate/literal_shape.h"

namespace re2 {
class RE2;
}

namespace tool::shell {

class PatternList {
 public:
  PatternList();
  // With `narrow_anchored`, a pattern anchored at the start (^…) is tried only on texts
  // whose first byte can begin its match, and alone when it is the only such one. Only
  // for lists where passing a pattern over wrongly would refuse, never admit: the
  // allow list's patterns.
  explicit PatternList(bool narrow_anchored);
  ~PatternList();
  PatternList(PatternList&&) noexcept;
  PatternList& operator=(PatternList&&) noexcept;

  // The rules' options: case-sensitive, UTF-8, errors not logged.
  static bool valid_pattern(const std::string& body);
  // A literal is valid when it is, quoted, a valid pattern (it is UTF-8).
  static bool valid_literal(std::string_view text);
  // Whether a match of `body` can depend on the text around it (^ $ \b \B \A \z, or a
  // character that only looks like one); a false alarm costs only speed.
  static bool depends_on_context(std::string_view body);
  void add_literal(std::string_view text);
  // `body` must be a valid pattern.
  void add_pattern(const std::string& body);
  // After the last add.
  void compile();

  bool empty() const { return literals_.empty() && patterns_.empty(); }
  bool found_in(std::string_view text) const;

 private:
  bool could_match(std::string_view text) const;
  bool pattern_found_in(std::size_t index, std::string_view text) const;

  std::vector<LiteralFinder> literals_;
  std::vector<std::unique_ptr<re2::RE2>> patterns_;
  // By pattern: its literal shape, when it has one (then the engine is not asked).
  std::vector<std::optional<LiteralShape>> shapes_;
  bool every_pattern_shaped_ = true;
  struct Set;  // the patterns matched together, when there are several
  std::unique_ptr<Set> set_;
  bool narrow_anchored_ = false;
  // The anchored patterns, by the first bytes of their matches (those whose first bytes
  // are not known under every byte).
  std::array<std::vector<std::uint32_t>, 256> anchored_by_first_byte_;
  std::size_t anchored_count_ = 0;
  // The bytes a match of some other pattern can begin with: a text holding none of them
  // is not searched, unless some pattern's are not known.
  std::array<bool, 256> first_bytes_{};
  bool any_text_ = false;
  // The same bytes listed, when they are a few: each is looked for at once.
  std::string few_first_bytes_;
  // The texts the matches of those other patterns begin with, when each has one: a text
  // holding none of them is not searched.
  std::vector<LiteralFinder> starts_;
  bool every_start_known_ = true;
};

}  // namespace tool::shell
