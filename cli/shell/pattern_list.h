// Literal texts and RE2 patterns searched anywhere in a text, all of them at once: a
// deny list against a whole line, an allow list's patterns against one command.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace tool::shell {

class PatternList {
 public:
  PatternList();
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

  std::vector<std::string> literals_;
  std::vector<std::unique_ptr<re2::RE2>> patterns_;
  struct Set;  // the patterns matched together, when there are several
  std::unique_ptr<Set> set_;
  // The bytes a match of some pattern can begin with: a text holding none of them is not
  // searched, unless some pattern's are not known.
  std::array<bool, 256> first_bytes_{};
  bool any_text_ = false;
};

}  // namespace tool::shell
