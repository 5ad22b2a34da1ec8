#include "app/sync/conflict_name.h"

#include <algorithm>

#include <fmt/format.h>

namespace app::sync {

std::string conflict_copy_name(std::string_view name, base::time::TimePoint when, int attempt) {
  // "2026-12-15T10:15:00Z" without its separators.
  std::string stamp = base::time::format_utc(when);
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  if (attempt > 1) stamp += fmt::format("-{}", attempt);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}.conflict-{}", name, stamp);
  return fmt::format("{}.conflict-{}{}", name.substr(0, dot), stamp, name.substr(dot));
}

}  // namespace app::sync
