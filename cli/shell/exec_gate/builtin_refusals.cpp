#include "cli/shell/exec_gate/builtin_refusals.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace tool::shell {

namespace {

// The destructive patterns' labels in pattern order (the two rm patterns share one).
enum Destructive : unsigned { kRmRf, kMkfs, kDdIf, kPipeSh, kPipeBash, kDiskWrite, kDestructiveCount };
constexpr std::array<std::string_view, kDestructiveCount> kDestructiveLabels{"rm -rf", "mkfs",   "dd if=",
                                                                             "| sh",   "| bash", "> /dev/sd*"};

// Each pattern is found from its literal part (rm, mkfs, dd, sh, /dev/sd), searched for
// as text, then checked around it: no regular expression engine runs, and the gate
// scans every line.
class DestructiveScan {
 public:
  explicit DestructiveScan(std::string_view text) : t_(text) {}

  // The patterns found, bit k for label k.
  unsigned found() const {
    // rm -rf and mkfs hold an f, dd if= an =: most commands hold neither.
    const bool has_f = t_.find('f') != std::string_view::npos;
    if (has_f && rm_rf()) return 1u << kRmRf;  // the first label: nothing can come before it
    unsigned found = 0;
    for (std::size_t at = has_f ? t_.find("mkfs") : std::string_view::npos; at != std::string_view::npos;
         at = t_.find("mkfs", at + 1)) {
      if (starts_word(at) && ends_word(at + 4)) found |= 1u << kMkfs;
    }
    const bool has_equals = has_f && t_.find('=') != std::string_view::npos;
    for (std::size_t at = has_equals ? t_.find("dd") : std::string_view::npos; at != std::string_view::npos;
         at = t_.find("dd", at + 1)) {
      const std::size_t next = skip_spaces(at + 2);
      if (starts_word(at) && next > at + 2 && holds(next, "if=")) found |= 1u << kDdIf;
    }
    // [|;&] and blanks before sh or bash, looked for backwards from the name. The name is
    // found from its h, which far fewer words hold than an s.
    for (std::size_t h = t_.find('h', 1); h != std::string_view::npos; h = t_.find('h', h + 1)) {
      const std::size_t at = h - 1;
      if (t_[at] != 's' || !ends_word(at + 2)) continue;
      if (is_separator(before_spaces(at))) found |= 1u << kPipeSh;
      if (at >= 2 && holds(at - 2, "ba") && is_separator(before_spaces(at - 2))) found |= 1u << kPipeBash;
    }
    for (std::size_t at = t_.find("/dev/sd"); at != std::string_view::npos; at = t_.find("/dev/sd", at + 1)) {
      if (before_spaces(at) == '>') found |= 1u << kDiskWrite;
    }
    return found;
  }

 private:
  static bool is_word_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  static bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
  static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool is_separator(char c) { return c == '|' || c == ';' || c == '&'; }

  bool holds(std::size_t at, std::string_view piece) const {
    return at <= t_.size() && t_.size() - at >= piece.size() && std::equal(piece.begin(), piece.end(), t_.begin() + at);
  }
  bool starts_word(std::size_t at) const { return at == 0 || !is_word_byte(t_[at - 1]); }
  bool ends_word(std::size_t at) const { return at >= t_.size() || !is_word_byte(t_[at]); }
  std::size_t skip_spaces(std::size_t at) const {
    while (at < t_.size() && is_space_byte(t_[at])) ++at;
    return at;
  }
  // The byte before the blanks that precede `at`; NUL when there is none.
  char before_spaces(std::size_t at) const {
    while (at > 0 && is_space_byte(t_[at - 1])) --at;
    return at > 0 ? t_[at - 1] : '\0';
  }

  // rm, blanks, and a dash with a run of letters holding both r and f: in either order
  // one of the two rm patterns matches.
  bool rm_rf() const {
    for (std::size_t at = t_.find("rm"); at != std::string_view::npos; at = t_.find("rm", at + 1)) {
      std::size_t next = skip_spaces(at + 2);
      if (!starts_word(at) || next == at + 2 || next >= t_.size() || t_[next] != '-') continue;
      bool r = false;
      bool f = false;
      for (++next; next < t_.size() && is_letter(t_[next]); ++next) {
        r = r || t_[next] == 'r';
        f = f || t_[next] == 'f';
      }
      if (r && f) return true;
    }
    return false;
  }

  std::string_view t_;
};

}  // namespace

const std::vector<std::string>& builtin_interactive_programs() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> sorted(kBuiltinInteractive.begin(), kBuiltinInteractive.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }();
  return names;
}

std::string_view builtin_destructive_label(std::string_view command) {
  const unsigned found = DestructiveScan(command).found();
  if (found == 0) return {};
  return kDestructiveLabels[static_cast<std::size_t>(std::countr_zero(found))];
}

const std::vector<std::string>& builtin_destructive_labels() {
  static const std::vector<std::string> labels(kDestructiveLabels.begin(), kDestructiveLabels.end());
  return labels;
}

}  // namespace tool::shell
