// The settings screen's rows: which exist, what they report, which is active.
#include "app/settings/settings_view.h"

#include <gtest/gtest.h>

#include "app/settings/scratch.h"

namespace app::settings {
namespace {

using test_support::TempFolder;

// The managed row comes first when there is a managed path, followed by the registered entries in
// their stored order. A registered entry with the managed path gets a row of its own.
TEST(SettingsView, RowsInOrderWithActiveAndVersions) {
  TempFolder scratch;
  const std::string managed = scratch.write("managed", "").string();
  const std::string mine = scratch.write("mine", "").string();
  const std::string gone = (scratch.path() / "gone").string();

  std::vector<std::string> probed;
  // The probe records each call, so the test can check which files would be run as well as what
  // the rows say.
  const VersionProbe probe = [&](const std::filesystem::path& binary) -> std::optional<std::string> {
    probed.push_back(binary.string());
    // A failed run leaves the version empty, but the row still counts as existing.
    if (binary == mine) return std::nullopt;  // a run that failed
    return "v of " + binary.filename().string();
  };
  const BinaryInfo managed_row{managed, "downloaded", true, true, "v of managed", true};

  struct Case {
    std::string name;
    Settings settings;
    std::optional<std::string> managed_path;
    std::vector<BinaryInfo> rows;
  };
  // With nothing chosen the managed row is active, and without a managed path no row is. A chosen
  // path stays active even when its file is gone. Choosing the managed path while it is also
  // registered marks both rows active.
  const std::vector<Case> cases = {
      {"nothing registered", {}, managed, {managed_row}},
      {"no data folder", {{{mine, "mine", false}}, std::nullopt, false}, std::nullopt,
       {{mine, "mine", false, true, std::nullopt, false}}},
      {"a chosen path that is gone",
       {{{mine, "mine", true}, {gone, "gone", false}}, gone, false},
       managed,
       {{managed, "downloaded", true, true, "v of managed", false},
        {mine, "mine", false, true, std::nullopt, false},  // shown as not managed whatever the file says
        {gone, "gone", false, false, std::nullopt, true}}},
      {"the managed path chosen",
       {{{managed, "again", false}}, managed, false},
       managed,
       {managed_row, {managed, "again", false, true, "v of managed", true}}},
  };
  for (const Case& c : cases) {
    // The cases share one probe, so calls from the previous case must be dropped.
    probed.clear();
    const SettingsView view = build_view(c.settings, c.managed_path, probe);
    EXPECT_EQ(view.managed_path, c.managed_path) << c.name;
    EXPECT_EQ(view.active_path, c.settings.active_path) << c.name;
    EXPECT_EQ(view.binaries, c.rows) << c.name;
    std::vector<std::string> existing;
    // In the last case the managed file appears in two rows, so it is expected to be probed twice.
    for (const BinaryInfo& row : c.rows) {
      if (row.exists) existing.push_back(row.path);
    }
    EXPECT_EQ(probed, existing) << c.name << ": only what exists is probed, in row order";
  }
}

TEST(SettingsView, PageForm) {
  // Unset values must appear as null, and the comparison is on raw text, so the key order is fixed
  // too.
  const SettingsView view{std::nullopt, "/a", {{"/a", "A", false, false, std::nullopt, true}}};
  EXPECT_EQ(base::json::write_text(view),
            R"({"managed_path":null,"active_path":"/a","binaries":[{"path":"/a","label":"A","managed":false,)"
            R"("exists":false,"version":null,"is_active":true}]})");
}

}  // namespace
}  // namespace app::settings
