// The `update` command's report and restart, in-process with an injected restart, and
// once for real: a copy of the built tool updates itself from the local feed, restarts
// in place and finds itself current.
#include "cli/update/run_update.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/address_sanitizer.h"
#include "base/process.h"
#include "base/sha256.h"
#include "cli/scratch.h"
#include "cli/tool_run.h"
#include "cli/update/daemon_update.h"
#include "cli/update/release_key.h"
#include "support/release_signer.h"
#include "cli/update/tiny_build.h"
#include "devservice/release_routes.h"
#include "devservice/server.h"
#include "devservice/working_service.h"

namespace tool::update {
namespace {

namespace fs = std::filesystem;
using tool::testing::read_file;
using test_support::ReleaseSigner;
using tool::testing::ScopedEnv;
using tool::testing::ScratchDir;
using tool::testing::tiny_build;
using tool::testing::write_file;

// Lets a unique_ptr close the stream on every way out; it does not call its deleter for a null
// pointer, so fclose never gets one.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Gives each test its own server, signing key and small program file of version v0.5.48. restarted
// stays empty until the injected restart is called, which is how the tests tell a swap with a
// restart from a run that left things alone.
class RunUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devservice::Server::start();
    // A fatal failure here keeps the test body from running, so the tests can use server without a
    // check.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    devservice::install_working_service(*server);
    binary = dir.path() / "kestrelon";
    write_file(binary, tiny_build("kestrelon version v0.5.48\n"));
  }

  // Runs the command with the restart recorded instead of done; answers its output.
  std::string run(bool check_only, std::expected<void, std::string>* outcome = nullptr) {
    std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
    // Names the test's own key as the release key for the length of the call; what signer signs
    // would not verify under another.
    const ScopedEnv key{{std::string(kReleaseKeyVariable), signer.public_key()}};
    auto done = run_update({.server = server->origin() + "/chatroom", .check_only = check_only},
                           {.running_version = "v0.5.48",
                            .self_path = binary,
                            .restart =
                                [this](const fs::path& path) {
                                  restarted = path;
                                  // A real re-exec returns only when it fails, so the recorder has
                                  // to answer with an error too. It comes out in the outcome as
                                  // "Operation not supported".
                                  return std::make_error_code(std::errc::operation_not_supported);
                                },
                            .probe = {},
                            .out = out.get()});
    if (outcome != nullptr) *outcome = done;
    // Writing and reading share one position in the file; without going back to the start the loop
    // would meet the end at once.
    std::rewind(out.get());
    std::string text;
    // c is an int so that EOF stays distinct from every byte value; the reports hold multibyte
    // characters such as "…".
    for (int c = std::fgetc(out.get()); c != EOF; c = std::fgetc(out.get())) text.push_back(static_cast<char>(c));
    return text;
  }

  // Hashes the file as it stands at the moment of the call, so the text differs before and after a
  // swap.
  std::string header() const {
    return "platform:   linux/amd64\nlocal sha:  " + base::sha256::hex_of(read_file(binary)) + "\n";
  }

  ScratchDir dir;
  fs::path binary;
  ReleaseSigner signer;
  std::unique_ptr<devservice::Server> server;
  std::optional<fs::path> restarted;
};

// Takes one binary through four states in turn: no release, a check only, a swap, and up to date.
// Each step builds on what the one before left behind, so they cannot be reordered.
TEST_F(RunUpdate, ReportsEachRoad) {
  EXPECT_EQ(run(false), header() + "server etag: \nno update applied (server has no build for linux/amd64 yet)\n");

  const std::string newer = tiny_build("kestrelon version v0.5.49\n");
  devservice::publish_release(*server, {newer, signer.sign(newer)});
  // The quotes are part of the etag, as HTTP writes it; between them stands the SHA-256 of the
  // published binary.
  const std::string etag = "\"" + base::sha256::hex_of(newer) + "\"";
  const std::string new_sha = "new sha:    " + base::sha256::hex_of(newer) + "\n";
  EXPECT_EQ(run(true), header() + "server etag: " + etag + "\n" + new_sha +
                           "--check: a newer build is available (binary not modified).\n");
  EXPECT_FALSE(restarted);

  // Taken before the run, because that run swaps the file and the order in which a call's
  // arguments are evaluated is not fixed: header() inside the expectation could hash the new
  // binary.
  const std::string before = header();
  std::expected<void, std::string> outcome;
  EXPECT_EQ(run(false, &outcome), before + "server etag: " + etag + "\n" + new_sha + "binary replaced; re-execing…\n");
  EXPECT_EQ(restarted, fs::canonical(binary));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "re-exec " + fs::canonical(binary).native() + ": Operation not supported");

  // The swap stands although the restart failed, so header() now shows the new build's hash, the
  // same as in the etag, and nothing is left to do.
  EXPECT_EQ(run(false), header() + "server etag: " + etag + "\nalready up to date.\n");
}

TEST_F(RunUpdate, SwitchSendsNothingAndPrintsEmptyHeaderValues) {
  const ScopedEnv off{{"KRCHILD_NO_SELF_UPDATE", "1"}};
  // Spelled out instead of using header(), since with the switch set even the local hash stays
  // blank.
  EXPECT_EQ(run(false), "platform:   linux/amd64\nlocal sha:  \nserver etag: \nno update applied (KRCHILD_NO_SELF_UPDATE=1)\n");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(RunUpdate, DaemonStepSkipsUnreleasedBuildsAndRestartsAfterASwap) {
  const std::string newer = tiny_build("kestrelon version v0.5.49\n");
  devservice::publish_release(*server, {newer, signer.sign(newer)});
  // This test calls the daemon's step directly and not through run(), so it has to name the key
  // itself.
  const ScopedEnv key{{std::string(kReleaseKeyVariable), signer.public_key()}};
  std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
  UpdateEnvironment environment{.running_version = "dev",
                                .self_path = binary,
                                .restart = [this](const fs::path& path) {
                                  restarted = path;
                                  return std::make_error_code(std::errc::operation_not_supported);
                                },
                                .probe = {},
                                .out = out.get()};
  const std::string feed = server->origin() + "/chatroom";
  // The feed already offers a newer signed build, so only the version string can hold the update
  // back. Skipping counts as success, not as an error.
  for (const char* unreleased : {"dev", "v0.5.48-dirty"}) {
    environment.running_version = unreleased;
    EXPECT_TRUE(maybe_update_and_reexec(feed, environment));
  }
  // Checked before the released version below gets its turn, as that one does contact the server.
  EXPECT_TRUE(server->requests().empty());

  environment.running_version = "v0.5.48";
  // Must be read before the update: afterwards the file holds the new build and the old hash is
  // gone.
  const std::string old_sha = base::sha256::hex_of(read_file(binary));
  const auto done = maybe_update_and_reexec(feed, environment);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("re-exec ")) << done.error();
  EXPECT_EQ(restarted, fs::canonical(binary));
  EXPECT_EQ(read_file(binary), newer);
  std::rewind(out.get());
  char line[256] = {};
  // Reads the first line only. With two hashes cut to 12 digits it fits well within the buffer, so
  // fgets returns it whole with its newline.
  ASSERT_NE(std::fgets(line, sizeof line, out.get()), nullptr);
  EXPECT_EQ(std::string(line), "kestrelon self-updated (" + old_sha.substr(0, 12) + " → " +
                                   base::sha256::hex_of(newer).substr(0, 12) + "); re-execing\n");
}

TEST(ReleaseKey, EnvironmentNamesAKeyOnlyForALoopbackFeed) {
  const ScopedEnv key{{std::string(kReleaseKeyVariable), "dGVzdA=="}};
  // Address, name and the bracketed IPv6 form all count as loopback, whatever the port and path.
  EXPECT_EQ(release_key_for("http://127.0.0.1:5000/chatroom"), "dGVzdA==");
  EXPECT_EQ(release_key_for("http://localhost:1/x"), "dGVzdA==");
  EXPECT_NE(release_key_for("https://updates.example"), "dGVzdA==");
  EXPECT_EQ(release_key_for("http://[::1]:8/x"), "dGVzdA==");
  for (const char* remote : {"https://127.0.0.1.example", "http://127.0.0.1@evil.example/", "http://evil.example/127.0.0.1"}) {
    EXPECT_NE(release_key_for(remote), "dGVzdA==") << remote;
  }
}

// The built tool, copied into a scratch folder, against the feed publishing the same
// program with a few bytes more (a build that differs but runs the same).
TEST(RunUpdateForReal, ReplacesItselfRestartsAndFindsItselfCurrent) {
#if defined(KESTRELON_ADDRESS_SANITIZER)
  // An instrumented tool is a quarter of a gigabyte: moving it through the feed takes
  // longer than the update's fixed 20 s download limit on a busy machine. The plain
  // build runs this test; the update's steps are covered here by the tests above.
  GTEST_SKIP() << "the instrumented tool is too large for the update's download limit";
#endif
  auto started = devservice::Server::start();
  ASSERT_TRUE(started) << started.error();
  auto& server = **started;
  devservice::install_working_service(server);
  ScratchDir home;
  const fs::path copy = home.path() / "bin" / "kestrelon";
  fs::create_directories(copy.parent_path());
  // Without its debug sections the program is a tenth of the size: the download then
  // stays well inside the update's 20 s limit also on a busy machine.
  base::process::Command strip{.program = "strip", .args = {"--strip-debug", "-o", copy.native(), KESTRELON_TOOL_BINARY}};
  const auto stripped = base::process::run(strip, {.time_limit = std::chrono::seconds(60)});
  // strip may be absent or fail, and then the full program serves. Overwriting is allowed because
  // a failed strip can leave an output file behind.
  if (!stripped || stripped->status.code != 0) fs::copy_file(KESTRELON_TOOL_BINARY, copy, fs::copy_options::overwrite_existing);
  // 14 counts the zero byte and the 13 characters after it. Without the length the string would
  // end at that leading zero and add nothing, leaving both builds the same.
  const std::string newer = read_file(copy) + std::string("\0another build", 14);
  const ReleaseSigner signer;
  // The signature is published with a newline after it here, so the update has to accept that form
  // as well.
  devservice::publish_release(server, {newer, signer.sign(newer) + "\n"});

  // The command below sets no variables of its own, so the tool, and the program it restarts into,
  // must get the key from this process's environment.
  const ScopedEnv env{{std::string(kReleaseKeyVariable), signer.public_key()}};
  const std::string feed = server.origin() + "/chatroom";
  base::process::Command command{.program = copy.native(), .args = {"update", "--server", feed}};
  // A re-exec keeps the process and its open descriptors, so this one call collects the output of
  // both programs, and the exit code is that of the restarted one.
  auto finished = base::process::run(command, {.time_limit = std::chrono::seconds(60)});
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->status.code, 0) << finished->stderr_bytes;
  EXPECT_EQ(finished->stderr_bytes, "");
  const std::string new_sha = base::sha256::hex_of(newer);
  const std::string& out = finished->stdout_bytes;
  EXPECT_NE(out.find("new sha:    " + new_sha + "\nbinary replaced; re-execing…\n"), std::string::npos) << out;
  // The end of the output is the second program's report: its own hash now equals the one in the
  // etag.
  EXPECT_TRUE(out.ends_with("local sha:  " + new_sha + "\nserver etag: \"" + new_sha + "\"\nalready up to date.\n")) << out;
  EXPECT_EQ(read_file(copy), newer);
  // A 304 brings no new binary, so the restarted program has no signature to fetch.
  EXPECT_EQ(server.requests().size(), 3u) << "binary, signature, then the restarted run's 304";
}

}  // namespace
}  // namespace tool::update
