/*
 * Turns a comma-separated text into directives and decides from them whether an event of a given
 * level and target passes. `parse` trims each item and hands it to `parse_directive`; one bad item
 * refuses the whole text. `allows` gets its threshold from `threshold_for`, which looks in a cache
 * shared between threads and otherwise scans the directives. Directives and cache move together,
 * so a remembered threshold never goes stale.
 */
#include "base/log_filter.h"

#include "base/trim.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include <fmt/core.h>

namespace base::log {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::optional<Level> level_named(std::string_view word) {
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"trace", Level::Trace}, {"debug", Level::Debug}, {"info", Level::Info},
      {"warn", Level::Warn},   {"error", Level::Error}, {"off", Level::Off}};
  for (const auto& [name, level] : kNames) {
    if (equals_ignoring_case(word, name)) return level;
  }
  return std::nullopt;
}

bool is_target_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-' || c == '.';
}

bool is_target(std::string_view word) {
  return !word.empty() && std::ranges::all_of(word, is_target_char);
}

std::optional<Directive> parse_directive(std::string_view item) {
  // Only the first '=' splits: "a=b=info" leaves "b=info" as the level text, which names no level,
  // so the item is refused.
  const auto equals = item.find('=');
  if (equals == std::string_view::npos) {
    if (const auto level = level_named(item)) return Directive{"", *level};
    const bool digits_only = std::ranges::all_of(item, [](char c) { return c >= '0' && c <= '9'; });
    if (digits_only || !is_target(item)) return std::nullopt;
    return Directive{std::string(item), Level::Trace};
  }
  const auto target = base::trim(item.substr(0, equals));
  const auto level_text = base::trim(item.substr(equals + 1));
  const auto level = level_named(level_text);
  if (!is_target(target) || !level) return std::nullopt;
  return Directive{std::string(target), *level};
}

// Lets `find` take a string_view without building a std::string per lookup.
struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Targets are mostly fixed names in the code, but the platform's domains come from
// outside: past this many, verdicts are computed each time rather than remembered.
constexpr std::size_t kMaxCachedTargets = 1024;

}  // namespace

struct LogFilter::Cache {
  std::shared_mutex mutex;
  std::unordered_map<std::string, Level, TransparentHash, std::equal_to<>> thresholds;
};

std::expected<LogFilter, std::string> LogFilter::parse(std::string_view text) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  // A `start` equal to the size still gets a turn, as with an empty text or after a trailing
  // comma, and yields an empty item. With no comma left, `comma` is clamped to the size and
  // `start` steps past it, ending the loop. An empty text gives no directives, so that filter
  // drops everything.
  while (start <= text.size()) {
    const auto comma = std::min(text.find(',', start), text.size());
    const auto item = base::trim(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    auto directive = parse_directive(item);
    if (!directive) return std::unexpected(fmt::format("unparsable log directive \"{}\"", item));
    directives.push_back(std::move(*directive));
  }
  return LogFilter(std::move(directives));
}

LogFilter LogFilter::default_filter() { return LogFilter({Directive{"", Level::Info}}); }

LogFilter::LogFilter(std::vector<Directive> directives)
    : directives_(std::move(directives)), cache_(std::make_unique<Cache>()) {}
LogFilter::LogFilter(LogFilter&&) noexcept = default;
LogFilter& LogFilter::operator=(LogFilter&&) noexcept = default;
LogFilter::~LogFilter() = default;

Level LogFilter::threshold_for(std::string_view target) const {
  {
    std::shared_lock lock(cache_->mutex);
    if (const auto found = cache_->thresholds.find(target); found != cache_->thresholds.end()) {
      return found->second;
    }
  }
  const Directive* best = nullptr;
  for (const auto& directive : directives_) {
    // With "info,Gtk=warn", the target "Gtk.Button" begins with both texts and the longer one
    // gives Warn; "Gdk" begins only with the empty one and gets Info. `>=` lets the later of two
    // equal texts win.
    if (target.starts_with(directive.target) &&
        (best == nullptr || directive.target.size() >= best->target.size())) {
      best = &directive;
    }
  }
  const Level threshold = best == nullptr ? Level::Off : best->level;
  // Two threads may have computed the same target at once; `emplace` keeps the first entry, and
  // both values are equal.
  std::unique_lock lock(cache_->mutex);
  if (cache_->thresholds.size() < kMaxCachedTargets) cache_->thresholds.emplace(target, threshold);
  return threshold;
}

bool LogFilter::allows(Level level, std::string_view target) const {
  // Off is the highest value, so it would pass the comparison below.
  if (level == Level::Off) return false;
  const Level threshold = threshold_for(target);
  return threshold != Level::Off && level >= threshold;
}

Level LogFilter::most_verbose() const {
  Level most = Level::Off;
  // Lower values are more verbose, hence the minimum; without directives it stays Off.
  for (const auto& directive : directives_) most = std::min(most, directive.level);
  return most;
}

}  // namespace base::log
