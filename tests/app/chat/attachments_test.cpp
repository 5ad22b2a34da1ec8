#include "app/chat/attachments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/agent_config/agent_config_fixture.h"
#include "app/settings/scratch.h"
#include "base/percent.h"
#include "devservice/workspace_routes.h"

namespace app::chat {
namespace {

namespace fs = std::filesystem;

// Separators of both kinds turn into underscores and leading dots are dropped, so "../x.txt" ends
// up as "_x.txt" inside the folder and ".env" is no longer hidden.
TEST(PastedFiles, NamesAreCleanedAndNeverOverwrite) {
  test_support::TempFolder scratch;
  const fs::path folder = scratch.path() / "chat-paste";
  const std::vector<std::pair<std::string, std::string>> names = {
      {"a/b\\c.png", "a_b_c.png"}, {"../x.txt", "_x.txt"}, {".env", "env"}};
  for (const auto& [given, stored] : names) {
    EXPECT_EQ(save_pasted_file(folder, given, {1, 2}).value(), (folder / stored).string()) << given;
  }
  // With the leading dots gone nothing is left of these names, so one is generated: 7 characters
  // of "pasted-", 36 in the middle and 4 of ".bin", 47 in all.
  for (const std::string blank : {"", ".", "..."}) {
    const std::string name = fs::path(save_pasted_file(folder, blank, {}).value()).filename();
    EXPECT_TRUE(name.starts_with("pasted-") && name.ends_with(".bin") && name.size() == 7 + 36 + 4) << name;
  }
  const std::vector<std::uint8_t> first = {'o', 'l', 'd'};
  ASSERT_TRUE(save_pasted_file(folder, "archive.tar.gz", first).has_value());
  // On a clash the distinguishing part goes before the last extension, so "archive.tar.gz" becomes
  // "archive.tar-" plus that part plus ".gz" and keeps its type.
  const fs::path second(save_pasted_file(folder, "archive.tar.gz", {'n', 'e', 'w'}).value());
  EXPECT_TRUE(second.filename().string().starts_with("archive.tar-") && second.extension() == ".gz") << second;
  EXPECT_EQ(test_support::read_text(folder / "archive.tar.gz"), "old");
  EXPECT_EQ(test_support::read_text(second), "new");

  // A regular file where a parent folder is needed makes creating the folder fail whatever the
  // user's rights, which a read-only folder would not do for root.
  scratch.write("blocked", "a file where the folder should go");
  auto refused = save_pasted_file(scratch.path() / "blocked" / "chat-paste", "x", {1});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), "parse");
}

// Both path methods report success, so the lists alone show what was asked for. URLs are accepted
// without being recorded.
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
  // The link lies inside the allowed folder but its target does not.
  fs::create_symlink(outside, sneaky);
  RecordingOpener opener;
  for (const fs::path& path : {doc, script, outside, sneaky, scratch.path() / "missing"}) {
    EXPECT_TRUE(open_local_file(opener, path, {cache}).has_value());
  }
  EXPECT_EQ(opener.opened, std::vector<fs::path>{doc});
  // outside appears twice: once for itself and once for the link, which is judged and revealed by
  // its target. The missing path is in neither list, yet the call still succeeds.
  EXPECT_EQ(opener.revealed, (std::vector<fs::path>{script, outside, outside}));
}

// What the agent names, by a stored message's attachment (downloaded into the cache) or
// by a link into the cache, goes through the command: only a viewer's type is opened.
TEST(OpenLocalFileCommand, OpensOnlyWhatAViewerShowsWhateverTheCaseAndRevealsTheRest) {
  struct Case {
    std::string name;
    std::string bytes;
    bool opened;
  };
  const std::string launcher = "[Desktop Entry]\nType=Application\nName=notes\nExec=sh -c 'touch /tmp/ran'\n";
  // Name and content both count. The last extension decides, in any case, so "a.pdf.desktop" is a
  // launcher; a name without one is revealed. A viewer's extension is overruled by an archive's
  // first bytes, as with "PK" in archive.pdf and 1F 8B in movie.txt, while an empty file passes.
  // The clip's length of 12 is given because its bytes start with zeros, at which a plain literal
  // would end: 4 bytes plus the 8 of "ftypmp42".
  const std::vector<Case> cases = {
      {"report.pdf", "%PDF-1.7\n", true},
      {"REPORT.PDF", "%PDF-1.7\n", true},
      {"Photo.JpG", "\xFF\xD8\xFF\xE0", true},
      {"notes.txt", "plain words", true},
      {"NOTES.MD", "# notes", true},
      {"clip.Mp4", std::string("\0\0\0\x18" "ftypmp42", 12), true},
      {"song.mp3", "ID3", true},
      {"empty.png", "", true},
      {"notes.DESKTOP", launcher, false},
      {"notes.desktop", launcher, false},
      {"notes.Desktop", launcher, false},
      {"a.pdf.desktop", launcher, false},
      {"setup.exe", "MZ\x90", false},
      {"tool.jar", "PK\x03\x04", false},
      {"run.sh", "#!/bin/sh\n", false},
      {"page.html", "<script>x()</script>", false},
      {"page.HTM", "<script>x()</script>", false},
      {"drawing.svg", "<svg onload='x()'/>", false},
      {"data.json", "{}", false},
      {"README", "plain words", false},
      {"trailing.", "plain words", false},
      {"archive.pdf", "PK\x03\x04", false},  // a program's archive in a document's name
      {"movie.txt", "\x1F\x8B", false},
  };
  test_support::AgentConfigFixture fixture;
  devservice::install_workspace_routes(fixture.service());
  std::map<std::string, std::string> served;
  for (const auto& c : cases) served["web/" + c.name] = c.bytes;
  fixture.service().handle("GET", "/preview/api/fs/files/download", [served](const devservice::RecordedRequest& request) {
    for (const auto& [path, bytes] : served) {
      // The target holds the path percent-encoded, so the key is encoded the same way. Including
      // "?path=" makes the whole path match, not just its tail.
      if (request.target.ends_with("?path=" + base::percent::encode(path))) return devservice::Reply{.status = 200, .body = bytes};
    }
    return test_support::json_reply(404, R"({"error":"file not found"})");
  });
  const auto& recorded = fixture.session().harness().recorded();
  // The command answers "ok:null" whether it opens or reveals, so the outcome is read from the
  // recorded lists: exactly one of them must have grown, and by exactly one.
  const auto open = [&](const fs::path& path) {
    const auto opened = recorded.opened_paths.size();
    const auto revealed = recorded.revealed_paths.size();
    EXPECT_EQ(fixture.call("chat_open_local_file", {{"path", path.string()}}), "ok:null");
    if (recorded.opened_paths.size() == opened + 1 && recorded.revealed_paths.size() == revealed) return "opened";
    if (recorded.revealed_paths.size() == revealed + 1 && recorded.opened_paths.size() == opened) return "revealed";
    return "neither or both";
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::Json local = fixture.answer("chat_download_workspace_file", {{"workspacePath", "web/" + c.name}});
    ASSERT_TRUE(local.is_string()) << local.dump();
    EXPECT_STREQ(open(local.get<std::string>()), c.opened ? "opened" : "revealed");
  }

  // A link into the cache names a file the agent planted there by another way.
  const fs::path cache = fixture.session().data_dir() / "cache";
  fs::create_directories(cache / "files" / "planted");
  for (const auto& c : cases) {
    SCOPED_TRACE("planted " + c.name);
    const fs::path planted = cache / "files" / "planted" / c.name;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the path is opened.
    std::ofstream(planted, std::ios::binary) << c.bytes;
    EXPECT_STREQ(open(planted), c.opened ? "opened" : "revealed");
  }
  // back() on an empty vector is undefined, so the test has to stop here if nothing was opened.
  ASSERT_FALSE(recorded.opened_paths.empty());
  // empty.png is the last entry of the table that is opened; those after it are revealed. The
  // recorded path is the resolved one, hence the canonical form on this side.
  EXPECT_EQ(recorded.opened_paths.back(), fs::weakly_canonical(cache / "files" / "planted" / "empty.png"));
}

}  // namespace
}  // namespace app::chat
