// A hint, before a bridge ask, that the gateway runs another version of the tool. It
// costs at most one short request a day and never fails the ask.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tool::update {

struct NudgeOptions {
  std::chrono::milliseconds time_limit{2000};
  std::chrono::hours quiet_period{24};  // since the marker was last written
};

// GET <gateway>/kestrelon/version; when the answer differs from `version`, writes the
// marker <state root>/.update-nudge and prints one line on `err`. Does nothing when
// switched off, for a "dev" build, or while the marker is younger than the quiet period.
void nudge_if_behind(std::string_view version, std::string_view gateway,
                     const std::optional<std::filesystem::path>& state_root, std::FILE* err,
                     const NudgeOptions& options = {});

}  // namespace tool::update
