#include "app/chat/attachments.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/settings/scratch.h"

namespace app::chat {
namespace {

namespace fs = std::filesystem;

TEST(PastedFiles, NamesAreCleanedAndNeverOverwrite) {
  test_support::TempFolder scratch;
  const fs::path folder = scratch.path() / "chat-paste";
  const std::vector<std::pair<std::string, std::string>> names = {
      {"a/b\\c.png", "a_b_c.png"}, {"../x.txt", "_x.txt"}, {".env", "env"}};
  for (const auto& [given, stored] : names) {
    EXPECT_EQ(save_pasted_file(folder, given, {1, 2}).value(), (folder / stored).string()) << given;
  }
  for (const std::string blank : {"", ".", "..."}) {
    const std::string name = fs::path(save_pasted_file(folder, blank, {}).value()).filename();
    EXPECT_TRUE(name.starts_with("pasted-") && name.ends_with(".bin") && name.size() == 7 + 36 + 4) << name;
  }
  const std::vector<std::uint8_t> first = {'o', 'l', 'd'};
  ASSERT_TRUE(save_pasted_file(folder, "archive.tar.gz", first).has_value());
  const fs::path second(save_pasted_file(folder, "archive.tar.gz", {'n', 'e', 'w'}).value());
  EXPECT_TRUE(second.filename().string().starts_with("archive.tar-") && second.extension() == ".gz") << second;
  EXPECT_EQ(test_support::read_text(folder / "archive.tar.gz"), "old");
  EXPECT_EQ(test_support::read_text(second), "new");

  scratch.write("blocked", "a file where the folder should go");
  auto refused = save_pasted_file(scratch.path() / "blocked" / "chat-paste", "x", {1});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), "parse");
}

struct RecordingOpener : platform::Opener {
  std::expected<void, platform::Error> open_url(std::string_view) override { return {}; }
  std::expected<void, platform::Error> open_path(const fs::path& path) override {
    opened.push_back(path);
    return {};
  }
  std::expected<void, platform::Error> reveal(const fs::path& path) override {
    revealed.push_back(path);
    return {};
  }
  std::vector<fs::path> opened;
  std::vector<fs::path> revealed;
};

TEST(OpenLocalFile, OpensOnlyInsideTheAppsFoldersAndNeverAProgram) {
  test_support::TempFolder scratch;
  const fs::path cache = scratch.path() / "cache";
  const fs::path doc = scratch.write("cache/files/report.pdf", "%PDF");
  const fs::path script = scratch.write("cache/files/run.sh", "#!/bin/sh\n", true);
  const fs::path outside = scratch.write("home/notes.txt", "x");
  const fs::path sneaky = cache / "files" / "link";
  fs::create_symlink(outside, sneaky);
  RecordingOpener opener;
  for (const fs::path& path : {doc, script, outside, sneaky, scratch.path() / "missing"}) {
    EXPECT_TRUE(open_local_file(opener, path, {cache}).has_value());
  }
  EXPECT_EQ(opener.opened, std::vector<fs::path>{doc});
  EXPECT_EQ(opener.revealed, (std::vector<fs::path>{script, outside, outside}));
}

}  // namespace
}  // namespace app::chat
