#include "cli/shell/builtin_refusals.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "cli/shell/short_name.h"

namespace tool::shell {

namespace {

constexpr std::array<std::string_view, 20> kInteractive{
    "vim", "vi",   "nano", "emacs", "less",   "more",   "man",    "top",    "htop",     "btop",
    "ssh", "telnet", "sudo", "su",  "doas",   "tmux",   "screen", "reboot", "shutdown", "halt"};

constexpr ShortNames kInteractiveNames(kInteractive);
static_assert(kInteractiveNames.valid(), "an interactive name is longer than a key holds");

// The destructive patterns' labels in pattern order (the two rm patterns share one).
enum Destructive : unsigned { kRmRf, kMkfs, kDdIf, kPipeSh, kPipeBash, kDiskWrite, kDestructiveCount };
constexpr std::array<std::string_view, kDestructiveCount> kDestructiveLabels{"rm -rf", "mkfs",   "dd if=",
                                                                             "| sh",   "| bash", "> /dev/sd*"};

// The patterns are found by one pass over the command rather than by a regular
// expression engine: each starts at one of a few bytes, and the gate scans every line.
class DestructiveScan {
 public:
  explicit DestructiveScan(std::string_view text) : t_(text) {}

  // The patterns found, bit k for label k.
  unsigned found() const {
    unsigned found = 0;
    for (std::size_t at = 0; at < t_.size(); ++at) {
      if (!kStarts[static_cast<unsigned char>(t_[at])]) continue;
      switch (t_[at]) {
        case 'r':
          if (rm_rf_at(at)) return 1u << kRmRf;  // the first label: nothing can come before it
          break;
        case 'm':
          if (holds(at, "mkfs") && starts_word(at) && ends_word(at + 4)) found |= 1u << kMkfs;
          break;
        case 'd':
          if (holds(at, "dd") && starts_word(at) && after_spaces(at + 2, /*at_least_one=*/true, "if=")) {
            found |= 1u << kDdIf;
          }
          break;
        case '|':
        case ';':
        case '&': {
          const std::size_t next = skip_spaces(at + 1);
          if (holds(next, "sh") && ends_word(next + 2)) found |= 1u << kPipeSh;
          if (holds(next, "bash") && ends_word(next + 4)) found |= 1u << kPipeBash;
          break;
        }
        case '>':
          if (after_spaces(at + 1, /*at_least_one=*/false, "/dev/sd")) found |= 1u << kDiskWrite;
          break;
        default:
          break;
      }
    }
    return found;
  }

 private:
  static bool is_word_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  static bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
  static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  // The bytes a pattern starts with.
  static constexpr std::array<bool, 256> kStarts = [] {
    std::array<bool, 256> starts{};
    for (const char c : std::string_view("rmd|;&>")) starts[static_cast<unsigned char>(c)] = true;
    return starts;
  }();

  bool holds(std::size_t at, std::string_view piece) const {
    return at <= t_.size() && t_.size() - at >= piece.size() && std::equal(piece.begin(), piece.end(), t_.begin() + at);
  }
  bool starts_word(std::size_t at) const { return at == 0 || !is_word_byte(t_[at - 1]); }
  bool ends_word(std::size_t at) const { return at >= t_.size() || !is_word_byte(t_[at]); }
  std::size_t skip_spaces(std::size_t at) const {
    while (at < t_.size() && is_space_byte(t_[at])) ++at;
    return at;
  }
  bool after_spaces(std::size_t at, bool at_least_one, std::string_view piece) const {
    const std::size_t next = skip_spaces(at);
    return (!at_least_one || next > at) && holds(next, piece);
  }

  // rm, blanks, and a dash with a run of letters holding both r and f: in either order
  // one of the two rm patterns matches.
  bool rm_rf_at(std::size_t at) const {
    if (!holds(at, "rm") || !starts_word(at)) return false;
    std::size_t next = skip_spaces(at + 2);
    if (next == at + 2 || next >= t_.size() || t_[next] != '-') return false;
    bool r = false;
    bool f = false;
    for (++next; next < t_.size() && is_letter(t_[next]); ++next) {
      r = r || t_[next] == 'r';
      f = f || t_[next] == 'f';
    }
    return r && f;
  }

  std::string_view t_;
};

}  // namespace

const std::vector<std::string>& builtin_interactive_programs() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> sorted(kInteractive.begin(), kInteractive.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }();
  return names;
}

bool is_builtin_interactive(std::string_view program_base_name) { return kInteractiveNames.contains(program_base_name); }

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
