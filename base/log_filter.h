// Which events pass: a list of directives, each naming a target prefix and a level.
//
// Text form: directives separated by commas; empty items are skipped, and spaces around
// an item or around its '=' are ignored. A directive is one of
//   level          applies to every target ("debug")
//   target         every level of the targets it covers ("kestrelon_app_lib::tray")
//   target=level   that level and every more severe one ("Gtk=warn")
// Levels are trace, debug, info, warn, error and off, in any letter case. A directive
// covers every target that begins with its target text; when several cover a target the
// longest wins (for equal texts, the later one); a target that none covers is dropped.
//
// A directive is refused, and with it the whole text, when
//   - its level is not one of the names above (numeric levels are not supported),
//   - it has an empty side of '=' or more than one '=',
//   - its target holds anything but ASCII letters, digits and _ : - . (so span
//     selectors such as "a[span]" or "a{f=1}" and inner spaces are refused),
//   - it is a bare word of digits only (a numeric level we do not support, not a target).
// A bare word that is a level name is always read as the level.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace base::log {

struct Directive {
  std::string target;  // empty: every target
  Level level;         // the most verbose level let through; Off lets nothing through
  bool operator==(const Directive&) const = default;
};

class LogFilter {
 public:
  // The text's directives; an error names the first directive that does not parse.
  static std::expected<LogFilter, std::string> parse(std::string_view text);
  // The single directive "info".
  static LogFilter default_filter();

  explicit LogFilter(std::vector<Directive> directives);
  LogFilter(LogFilter&&) noexcept;
  LogFilter& operator=(LogFilter&&) noexcept;
  ~LogFilter();

  bool allows(Level level, std::string_view target) const;
  // The most verbose level any target can get through; Off when nothing passes.
  Level most_verbose() const;
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  Level threshold_for(std::string_view target) const;

  struct Cache;
  std::vector<Directive> directives_;
  std::unique_ptr<Cache> cache_;  // per-target verdicts, shared by every thread
};

}  // namespace base::log
