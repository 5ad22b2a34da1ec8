// Workspace files opened and previewed through the local cache.
#include "app/workspace/file_download.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_config/agent_config_fixture.h"
#include "app/settings/scratch.h"
#include "app/workspace/transfer_stop.h"
#include "base/base64.h"
#include "base/percent.h"
#include "devservice/workspace_routes.h"

namespace {

namespace fs = std::filesystem;
using app::workspace::cache_root;
using app::workspace::workspace_file_cache_path;
using devservice::Reply;
using json = platform::Json;
using test_support::json_reply;
using test_support::read_text;

// Without its query, so downloads() counts requests for every workspace path together, while
// serve() adds "?path=" and the encoded path to tell them apart.
constexpr const char* kDownloadPath = "/preview/api/fs/files/download";

// The mask drops the file type bits and keeps the permission bits, so a regular file's 0100600
// becomes 0600. When stat fails the result is 0, which equals neither mode the tests expect, so a
// missing path fails the check instead of passing it.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class DownloadCommands : public ::testing::Test {
 protected:
  void SetUp() override { devservice::install_workspace_routes(fixture.service()); }

  // The stand-in's download route answers from `files` by workspace path.
  void serve(std::map<std::string, std::string> files) {
    // The handler owns the map, since it is called long after serve() has returned. A later
    // serve() replaces the earlier set of files, and serve({}) turns each path into a 404.
    fixture.service().handle("GET", kDownloadPath, [files = std::move(files)](const devservice::RecordedRequest& request) {
      const std::string prefix = std::string(kDownloadPath) + "?path=";
      for (const auto& [path, bytes] : files) {
        // The whole target is compared, so a path that the command encodes differently gets the
        // 404 and fails the test.
        if (request.target == prefix + base::percent::encode(path)) return Reply{.status = 200, .body = bytes};
      }
      return json_reply(404, R"({"error":"file not found"})");
    });
  }
  std::string download(const std::string& workspace_path) {
    return fixture.call("chat_download_workspace_file", {{"workspacePath", workspace_path}});
  }
  // Turns an answer such as ok:"/x/a.txt" into the bare path by dropping the three characters of
  // "ok:" and parsing the rest as a JSON string. A failure comes back whole, so the assertion that
  // uses it prints the error.
  std::string local(const std::string& workspace_path) {
    const std::string answer = download(workspace_path);
    if (!answer.starts_with("ok:")) return answer;
    return json::parse(answer.substr(3)).get<std::string>();
  }
  // By default bustCache is sent as JSON null, which has to behave like false: a cached copy still
  // answers.
  std::string data_url(const std::string& workspace_path, json bust = nullptr) {
    return fixture.call("chat_workspace_file_data_url", {{"workspacePath", workspace_path}, {"bustCache", bust}});
  }
  std::size_t downloads() { return fixture.requests_to(kDownloadPath).size(); }
  platform::App& app() { return fixture.session().app(); }

  test_support::AgentConfigFixture fixture;
};

TEST_F(DownloadCommands, FilesOfOneNameInDifferentFoldersKeepTheirOwnBytes) {
  serve({{"web/a/report.pdf", "first report"}, {"web/b/report.pdf", "second report"}});
  const std::string first = local("web/a/report.pdf");
  const std::string second = local("web/b/report.pdf");
  EXPECT_EQ(fs::path(first).filename(), "report.pdf");
  EXPECT_EQ(fs::path(second).filename(), "report.pdf");
  EXPECT_NE(first, second);
  EXPECT_EQ(read_text(first), "first report");
  EXPECT_EQ(read_text(second), "second report");
  EXPECT_EQ(fs::path(first), workspace_file_cache_path("web/a/report.pdf"));
  EXPECT_EQ(fs::path(first).parent_path().parent_path(), fixture.session().data_dir() / "cache" / "files");
  EXPECT_EQ(fixture.requests_to(kDownloadPath)[0].target, std::string(kDownloadPath) + "?path=web%2Fa%2Freport.pdf");
  EXPECT_TRUE(std::ranges::none_of(fixture.requests_to(kDownloadPath)[0].headers,
                                   [](const auto& h) { return h.first == "Accept"; }));
  // The three levels above the file are each checked, because the mode of an inner folder says
  // nothing about the ones around it.
  for (const fs::path& folder : {cache_root(), cache_root().parent_path(), fs::path(first).parent_path()}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  EXPECT_EQ(mode_of(first), 0600u);
}

TEST_F(DownloadCommands, ACachedFileAnswersWithoutARequestEvenSignedOut) {
  serve({{"web/a.txt", "cached"}, {"web/empty.txt", ""}});
  const std::string path = local("web/a.txt");
  fixture.sign_out();
  EXPECT_EQ(local("web/a.txt"), path);
  EXPECT_EQ(downloads(), 1u);
  // Signed out, a path that is not cached fails before anything is sent, so the count stays at 1.
  EXPECT_EQ(download("web/other.txt"), R"(err:{"kind":"auth_required"})");
  EXPECT_EQ(downloads(), 1u);

  // Stores a usable session again, which the two downloads below need. Both fetch the same empty
  // file, taking the count from 1 to 3.
  fixture.store_container("ctr_1");
  EXPECT_EQ(read_text(local("web/empty.txt")), "");
  EXPECT_EQ(read_text(local("web/empty.txt")), "");  // an empty entry counts as missing
  EXPECT_EQ(downloads(), 3u);
}

TEST_F(DownloadCommands, WorkspacePathsOfEveryShape) {
  struct Case {
    std::string workspace_path, query, name;
  };
  // The query carries the workspace path unchanged apart from encoding, while the local name is
  // only its last component: "../../etc/passwd" is stored as "passwd". A trailing slash is
  // ignored, and "file" stands in where no usable name is left, as for "", "/" and "web/..".
  const std::vector<Case> cases = {
      {"web/dir/", "web%2Fdir%2F", "dir"},
      {"", "", "file"},
      {"/", "%2F", "file"},
      {"web/..", "web%2F..", "file"},
      {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd", "passwd"},
      {"web/100% sure.txt", "web%2F100%25%20sure.txt", "100% sure.txt"},
      {"web/caf\xC3\xA9.txt", "web%2Fcaf%C3%A9.txt", "caf\xC3\xA9.txt"},
  };
  std::map<std::string, std::string> files;
  // Contents differ by path, so the three cases that share the name "file" also show that their
  // entries do not overwrite each other.
  for (const auto& c : cases) files[c.workspace_path] = "bytes of " + c.workspace_path;
  serve(files);
  for (const auto& c : cases) {
    const std::string path = local(c.workspace_path);
    // The last request belongs to this case only because no path in the list has been cached
    // before.
    EXPECT_EQ(fixture.service().requests().back().target, std::string(kDownloadPath) + "?path=" + c.query);
    EXPECT_EQ(fs::path(path).filename(), c.name) << c.workspace_path;
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), cache_root()) << c.workspace_path;
    EXPECT_EQ(read_text(path), "bytes of " + c.workspace_path);
  }
}

TEST_F(DownloadCommands, AFailedDownloadLeavesNothingThatCountsAsCached) {
  const fs::path folder = workspace_file_cache_path("dev/failing.bin").parent_path();
  // The second attempt must reach the service again, giving counts of 1 and then 2; a remembered
  // failure or a partial file would stop it at 1.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const std::string answer = download("dev/failing.bin");
    EXPECT_TRUE(answer.starts_with(R"(err:{"kind":"network","detail":"read body: )")) << answer;
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << "a partial file was left in " << folder;
    EXPECT_EQ(downloads(), static_cast<std::size_t>(attempt));
  }
  serve({});
  EXPECT_EQ(download("web/missing.txt"), R"(err:{"kind":"server","status":404,"detail":"{\"error\":\"file not found\"}"})");
  // The same 404 reads differently here: the data URL command wraps a failed download in a parse
  // error and puts the status into the text.
  EXPECT_EQ(data_url("web/missing.txt"),
            R"(err:{"kind":"parse","detail":"download failed: server 404: {\"error\":\"file not found\"}"})");
  fixture.store_container("");
  EXPECT_EQ(data_url("web/missing.txt"),
            R"(err:{"kind":"parse","detail":"download failed: server 503: container not ready"})");
}

TEST_F(DownloadCommands, RequestsForOneFileWhileItDownloadsShareTheDownload) {
  auto& harness = fixture.session().harness();
  std::vector<std::uint64_t> calls;
  for (int i = 0; i < 3; ++i) {
    // invoke() returns an id without waiting for the answer, so all three calls are pending
    // together before run_until() lets them finish.
    calls.push_back(harness.invoke("main", "chat_download_workspace_file", json{{"workspacePath", "dev/slow.bin"}}).value());
  }
  ASSERT_TRUE(harness.run_until([&] { return std::ranges::all_of(calls, [&](auto c) { return harness.answer(c).has_value(); }); },
                                std::chrono::seconds(20)));
  const auto first = *harness.answer(calls[0]);
  ASSERT_TRUE(first) << first.error();
  for (auto call : calls) EXPECT_EQ(*harness.answer(call), first);
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(fs::file_size(first->get<std::string>()), devservice::kSlowDownloadBytes);
}

TEST_F(DownloadCommands, TheCacheKeepsToItsLimitRemovingTheLeastRecentlyUsed) {
  serve({{"web/a", "aaaaaa"}, {"web/b", "bbbbbb"}, {"web/c", "cccccc"}});
  // Room for exactly two of the six-byte files, so the third must push one out.
  constexpr std::uint64_t kLimit = 12;
  // Calls the function directly, because the limit is an argument the command does not offer. An
  // error becomes text and so shows up in the failed comparison.
  const auto fetch = [&](const std::string& path) {
    auto got = app::workspace::download_workspace_file(app(), path, kLimit);
    return got ? *got : got.error().text();
  };
  const std::string a = fetch("web/a");
  const std::string b = fetch("web/b");
  const auto now = fs::file_time_type::clock::now();
  // Explicit times make the order certain, as files written moments apart could carry equal ones.
  // With a at three hours and b at two, a would go first; reading a renews it, so when c brings
  // the total to 18 bytes, b is removed and 12 remain.
  fs::last_write_time(b, now - std::chrono::hours(2));
  fs::last_write_time(a, now - std::chrono::hours(3));
  EXPECT_EQ(fetch("web/a"), a);  // used again: now the newest
  EXPECT_EQ(fetch("web/c"), workspace_file_cache_path("web/c").string());
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(fs::path(b).parent_path())) << "the least recently used entry stayed";
  EXPECT_EQ(read_text(fetch("web/c")), "cccccc");
  EXPECT_EQ(downloads(), 3u);
}

TEST_F(DownloadCommands, DataUrlsTypedByContentCappedAndBustable) {
  const std::string png = "\x89PNG\r\n\x1a\n0000";
  serve({{"web/pic.bin", png}, {"web/notes", "plain"}});
  EXPECT_EQ(data_url("web/pic.bin"), "ok:\"data:image/png;base64," + base::base64::encode(png) + "\"");
  EXPECT_EQ(data_url("web/notes", false), "ok:\"data:application/octet-stream;base64," + base::base64::encode("plain") + "\"");
  EXPECT_EQ(downloads(), 2u);

  serve({{"web/notes", "changed"}});
  // The service now holds "changed", but the cached "plain" answers until bustCache is true. That
  // one refetch makes the third download.
  EXPECT_EQ(data_url("web/notes"), "ok:\"data:application/octet-stream;base64," + base::base64::encode("plain") + "\"");
  EXPECT_EQ(data_url("web/notes", true), "ok:\"data:application/octet-stream;base64," + base::base64::encode("changed") + "\"");
  EXPECT_EQ(downloads(), 3u);

  // The cached "changed" is 7 bytes, over the cap of 4, so being in the cache does not exempt a
  // file from the limit.
  auto capped = app::workspace::workspace_file_data_url(app(), "web/notes", false, 4);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().message(), "parse error: file too large to preview: 7 bytes, the limit is 4");
}

TEST_F(DownloadCommands, QuittingEndsADownloadAndKeepsNoPartOfIt) {
  // Stops the transfers from a second thread, since download() blocks this one. It waits until the
  // request has arrived, then a little longer, so that the stop falls during the transfer and not
  // before it.
  std::thread quit([&] {
    while (downloads() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    app::workspace::stop_transfers(app());
  });
  const std::string answer = download("dev/slow.bin");
  // Joined before the assertions, as destroying a thread that is still joinable ends the program.
  quit.join();
  EXPECT_TRUE(answer.starts_with(R"(err:{"kind":"network")")) << answer;
  const fs::path folder = workspace_file_cache_path("dev/slow.bin").parent_path();
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

}  // namespace
