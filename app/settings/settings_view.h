// What the settings screen shows: the managed binary and each registered one, whether a
// file is there and what version it reports.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/settings.h"
#include "base/json_record.h"

namespace app::settings {

struct BinaryInfo {
  std::string path;
  std::string label;
  bool managed = false;
  bool exists = false;
  std::optional<std::string> version;
  bool is_active = false;
  bool operator==(const BinaryInfo&) const = default;
};

constexpr auto json_record(base::json::For<BinaryInfo>) {
  using base::json::field;
  return base::json::record<BinaryInfo>(
      "BinaryInfo", field<&BinaryInfo::path>("path"), field<&BinaryInfo::label>("label"),
      field<&BinaryInfo::managed>("managed"), field<&BinaryInfo::exists>("exists"),
      field<&BinaryInfo::version>("version"), field<&BinaryInfo::is_active>("is_active"));
}

struct SettingsView {
  std::optional<std::string> managed_path;
  std::optional<std::string> active_path;
  std::vector<BinaryInfo> binaries;
  bool operator==(const SettingsView&) const = default;
};

constexpr auto json_record(base::json::For<SettingsView>) {
  using base::json::field;
  return base::json::record<SettingsView>("SettingsView", field<&SettingsView::managed_path>("managed_path"),
                                          field<&SettingsView::active_path>("active_path"),
                                          field<&SettingsView::binaries>("binaries"));
}

// The version a binary reports, none when it cannot tell.
using VersionProbe = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The managed row first (label "downloaded", active when no path is chosen), then every
// registered entry (shown as not managed, whatever the file says). Binaries are probed
// one after another, only those that exist; the caller must be allowed to wait.
SettingsView build_view(const Settings& settings, const std::optional<std::string>& managed_path,
                        const VersionProbe& probe);

}  // namespace app::settings
