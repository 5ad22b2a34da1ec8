// One capturing log sink for the whole app test program (a sink can be installed only
// once per process). It records every event of every level; tests clear it first and
// then read what their code logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/log.h"

namespace test_support {

using CapturedValue = std::variant<std::string, std::int64_t, double, bool>;

struct CapturedEvent {
  base::log::Level level;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, CapturedValue>> fields;  // in logged order

  std::vector<std::string> keys() const;
  // The field's value, when present.
  std::optional<CapturedValue> field(std::string_view key) const;
};

class LogCapture {
 public:
  // Installs the sink on first use; fails the calling test if another sink got there first.
  static LogCapture& instance();

  void clear();
  // The events logged since the last clear, optionally only those of one target.
  std::vector<CapturedEvent> events(std::string_view target = {}) const;
};

}  // namespace test_support
