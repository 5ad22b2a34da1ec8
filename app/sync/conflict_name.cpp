/*
 * Builds and recognises the names of conflict copies. Both functions split the original name with
 * the same helper, so the stamp's layout must change in both together.
 */
#include "app/sync/conflict_name.h"

#include <algorithm>

#include <fmt/format.h>

namespace app::sync {
namespace {

constexpr std::string_view kMark = ".conflict-";

struct NameParts {
  std::string_view stem;
  std::string_view extension;  // from its last dot on; none for a name without one, or a hidden name's only dot
};

// "archive.tar.gz" splits into "archive.tar" and ".gz"; ".profile" stays whole, so its mark goes
// at the end.
NameParts parts_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

bool digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string conflict_copy_name(std::string_view name, base::time::TimePoint when, int attempt) {
  // "2026-12-15T10:15:00Z" without its separators.
  std::string stamp = base::time::format_utc(when);
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  if (attempt > 1) stamp += fmt::format("-{}", attempt);
  const auto [stem, extension] = parts_of(name);
  return fmt::format("{}{}{}{}", stem, kMark, stamp, extension);
}

bool is_conflict_copy_name(std::string_view candidate, std::string_view name) {
  const auto [stem, extension] = parts_of(name);
  // The length is checked against all three parts first: without it mark and extension could
  // overlap, and remove_suffix below could cut more than is there.
  if (candidate.size() < stem.size() + kMark.size() + extension.size() || !candidate.starts_with(stem) ||
      !candidate.substr(stem.size()).starts_with(kMark) || !candidate.ends_with(extension)) {
    return false;
  }
  // "20261215T101500Z", perhaps with "-N".
  auto stamp = candidate.substr(stem.size() + kMark.size());
  stamp.remove_suffix(extension.size());
  // Eight digits, T, six digits and Z make 16 characters; the length test must come first because
  // it guards the indexing.
  if (stamp.size() < 16 || !digits(stamp.substr(0, 8)) || stamp[8] != 'T' || !digits(stamp.substr(9, 6)) ||
      stamp[15] != 'Z') {
    return false;
  }
  const auto attempt = stamp.substr(16);
  // "-2" passes, while a bare "-" fails because digits() refuses empty text.
  return attempt.empty() || (attempt.front() == '-' && digits(attempt.substr(1)));
}

}  // namespace app::sync
