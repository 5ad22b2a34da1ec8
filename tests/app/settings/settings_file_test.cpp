// settings.json on disk: written whole and owner-only, read with the defaults standing
// in, and never lost when it does not read.
#include "app/settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/settings/scratch.h"
#include "app/settings/settings_state.h"

namespace app::settings {
namespace {

using test_support::read_text;
using test_support::TempFolder;

// The mask keeps the setuid, setgid and sticky bits as well, so a comparison with 0600 also proves
// that none of those is set.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Sorted because directory iteration has no fixed order and the tests pick names by position.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SettingsFile, PersistWritesTheWholeFileOwnerOnly) {
  TempFolder scratch;
  // Neither "data" nor "app" exists yet, so persist() has to make the folders as well as the file.
  const auto folder = scratch.path() / "data" / "app";
  const auto file = settings_file(folder);
  const Settings settings{{{"/a", "A", false}}, "/a", true};
  persist(file, settings);
  EXPECT_EQ(read_text(file), to_file_text(settings));
  EXPECT_EQ(mode_of(file), 0600);
  EXPECT_EQ(mode_of(folder), 0700);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"settings.json"});  // no temporary left
  EXPECT_EQ(load_file(file), settings);
}

TEST(SettingsFile, WhatDoesNotReadCountsAsAbsent) {
  TempFolder scratch;
  EXPECT_EQ(read_file(scratch.path() / "settings.json").error().kind, FileProblem::Kind::absent);
  EXPECT_EQ(load_file(scratch.path() / "settings.json"), Settings{});
  // A repeated key is malformed even when both values agree.
  const auto twice = scratch.write("twice/settings.json", R"({"onboarded": true, "onboarded": true})");
  EXPECT_EQ(read_file(twice).error().kind, FileProblem::Kind::malformed);
  EXPECT_EQ(load_file(twice), Settings{});
  // A folder standing where the file should be exists but cannot be read as text, which is
  // reported apart from absent and malformed.
  std::filesystem::create_directories(scratch.path() / "folder" / "settings.json");
  EXPECT_EQ(read_file(scratch.path() / "folder" / "settings.json").error().kind, FileProblem::Kind::unreadable);
}

TEST(SettingsFile, ABadFileIsMovedAsideBeforeItIsReplaced) {
  // Three ways to be bad: broken JSON, a repeated key, and an entry without its "managed" field.
  for (const std::string bad : {"{ not json", R"({"onboarded": true, "onboarded": false})",
                                R"({"binaries": [{"path": "/a", "label": "x"}]})"}) {
    TempFolder scratch;
    const auto file = scratch.write("settings.json", bad);
    SettingsState state(file);
    EXPECT_EQ(state.get(), Settings{}) << bad;
    EXPECT_EQ(read_text(file), bad) << "loading alone changes nothing";

    // The change starts from the defaults that stood in for the bad file, so the new file holds
    // onboarded and nothing from the old text. The old bytes survive under the other name.
    state.mutate([](Settings& s) { s.onboarded = true; });
    EXPECT_EQ(load_file(file), (Settings{{}, std::nullopt, true}));
    const auto names = names_in(scratch.path());
    // "settings.json" is a prefix of the moved file's name and sorts before it, so names[1] is the
    // file set aside.
    ASSERT_EQ(names.size(), 2u) << bad;
    EXPECT_TRUE(names[1].starts_with("settings.json.bad-")) << names[1];
    EXPECT_EQ(read_text(scratch.path() / names[1]), bad);
  }
}

TEST(SettingsFile, UnreadableFileIsMovedAsideToo) {
  TempFolder scratch;
  const auto file = scratch.path() / "settings.json";
  // The child makes this a folder that is not empty, which a plain rename of a file cannot
  // replace. persist() has to move it away whole, child included.
  std::filesystem::create_directories(file / "inside");
  persist(file, Settings{{}, std::nullopt, true});
  EXPECT_EQ(load_file(file).onboarded, true);
  const auto names = names_in(scratch.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / names[1] / "inside"));
}

TEST(SettingsState, LoadsOnceAndWritesEveryChange) {
  TempFolder scratch;
  const auto file = scratch.write("settings.json", R"({"binaries": [{"path": "/a", "label": "A", "managed": false}]})");
  SettingsState state(file);
  EXPECT_EQ(state.get().binaries.size(), 1u);

  // The state keeps what it read first, so this "{}" is not seen. The next mutate() writes the
  // remembered settings over it, and the "/a" entry is back on disk.
  scratch.write("settings.json", "{}");  // the file changes behind the state's back
  EXPECT_EQ(state.get().binaries.size(), 1u);
  const Settings after = state.mutate([](Settings&) {});  // written also without a change
  EXPECT_EQ(load_file(file), after);
  EXPECT_EQ(after.binaries.size(), 1u);

  // Without a file path the change still applies in memory and is returned.
  SettingsState nowhere(std::nullopt);
  EXPECT_TRUE(nowhere.mutate([](Settings& s) { s.onboarded = true; }).onboarded);
}

}  // namespace
}  // namespace app::settings
