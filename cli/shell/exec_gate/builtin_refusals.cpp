#include "cli/shell/exec_gate/builtin_refusals.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "cli/shell/exec_gate/sixteen_bytes.h"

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
    unsigned found = 0;
    bool has_f = false;
    each_anchor([&](std::size_t at) {
      switch (t_[at]) {
        case 'f': has_f = true; break;
        case 'h': found |= shell_after_separator(at); break;
        default:  // '/'
          if (holds(at, "/dev/sd") && before_spaces(at) == '>') found |= 1u << kDiskWrite;
      }
      return false;
    });
    // rm -rf, mkfs and dd if= each hold an f: most commands hold none.
    if (!has_f) return found;
    if (rm_rf()) return 1u << kRmRf;  // the first label: nothing can come before it
    for (std::size_t at = t_.find("mkfs"); at != std::string_view::npos; at = t_.find("mkfs", at + 1)) {
      if (starts_word(at) && ends_word(at + 4)) found |= 1u << kMkfs;
    }
    const bool has_equals = t_.find('=') != std::string_view::npos;
    for (std::size_t at = has_equals ? t_.find("dd") : std::string_view::npos; at != std::string_view::npos;
         at = t_.find("dd", at + 1)) {
      const std::size_t next = skip_spaces(at + 2);
      if (starts_word(at) && next > at + 2 && holds(next, "if=")) found |= 1u << kDdIf;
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

  // Calls visit(at) for each f, h and / of the text, in order: the bytes the patterns
  // are found from (an h far fewer words hold than an s). One pass over the text marks
  // them all, sixteen bytes at a time.
  template <typename Visit>
  void each_anchor(Visit visit) const {
    char padded[16] = {};  // a shorter text, followed by bytes that are none of them
    const char* bytes = t_.data();
    if (t_.size() < sizeof padded) {
      if (!t_.empty()) std::memcpy(padded, t_.data(), t_.size());
      bytes = padded;
    }
    const auto anchors = [bytes](std::size_t at) {
      const SixteenBytes block = load_sixteen(bytes + at);
      return mask_of((block == 'f') | (block == 'h') | (block == '/'));
    };
    each_marked(std::max(t_.size(), sizeof padded), anchors, visit);
  }

  // sh or bash ending at the h at `h`, after [|;&] and blanks: their bits.
  unsigned shell_after_separator(std::size_t h) const {
    if (h == 0) return 0;
    const std::size_t at = h - 1;
    if (t_[at] != 's' || !ends_word(at + 2)) return 0;
    unsigned found = 0;
    if (is_separator(before_spaces(at))) found |= 1u << kPipeSh;
    if (at >= 2 && holds(at - 2, "ba") && is_separator(before_spaces(at - 2))) found |= 1u << kPipeBash;
    return found;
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
