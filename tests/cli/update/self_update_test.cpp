// One update check against the local feed, with a scratch file as the running binary:
// what is asked, which downloads are refused (and that a refusal changes nothing on
// disk), and the swap itself.
#include "cli/update/self_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/base64.h"
#include "base/sha256.h"
#include "cli/scratch.h"
#include "support/release_signer.h"
#include "cli/update/tiny_build.h"
#include "devservice/release_routes.h"
#include "devservice/server.h"
#include "devservice/working_service.h"

namespace tool::update {
namespace {

namespace fs = std::filesystem;
using devservice::Reply;
using devservice::Script;
using tool::testing::read_file;
using test_support::ReleaseSigner;
using tool::testing::ScratchDir;
using tool::testing::tiny_build;
using tool::testing::write_file;

// The tests run check_for_update against a local server, with a tiny ELF program in a scratch
// directory standing in as the installed binary. A test publishes or scripts what the feed
// answers, takes CheckOptions from options(), runs the check, then inspects the result or error
// and the bytes on disk. publish() and options() share one signer, so a published build verifies
// unless a test changes the key or the signature. The running binary's digest decides whether a
// download is needed, while the version string guards against downgrades, so the two inputs have
// to agree with each other.
const std::string kRunningVersion = "v0.5.48";

class SelfUpdate : public ::testing::Test {
 protected:
  // A fatal assertion here makes gtest skip the test body, so tests can use server without a null
  // check.
  void SetUp() override {
    auto started = devservice::Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    devservice::install_working_service(*server);
    binary = dir.path() / "kestrelon";
    write_file(binary, running_bytes);
    // The swap test expects this mode on the newly installed build as well.
    fs::permissions(binary, fs::perms(0755));
  }

  // Builds fresh options on each call, so a test can alter its copy without affecting another
  // check. It reads the server's origin and therefore needs a started server.
  CheckOptions options(bool dry_run = false) const {
    // The base ends in a slash, yet the request expected below is /chatroom/kestrelon-linux-amd64,
    // so joining must not double it.
    return CheckOptions{.server = server->origin() + "/chatroom/",
                        .time_limit = std::chrono::seconds(10),
                        .disabled = false,
                        .dry_run = dry_run,
                        .running_version = kRunningVersion,
                        .release_key = signer.public_key(),
                        .self_path = binary,
                        .probe = {}};
  }

  // The signature text ends in a newline, which the path from feed to verification has to
  // tolerate. Publishing again replaces the previous build; the loop over staged builds relies on
  // that.
  void publish(const std::string& bytes) { devservice::publish_release(*server, {bytes, signer.sign(bytes) + "\n"}); }

  // A refusal must leave neither changed bytes nor a staged file beside the binary. The suffix has
  // to match the updater's own, or the second check would pass without testing anything.
  void expect_untouched() const {
    EXPECT_EQ(read_file(binary), running_bytes);
    EXPECT_FALSE(fs::exists(binary.native() + ".kestrelon-update.tmp"));
  }

  ScratchDir dir;
  fs::path binary;
  // Prints the same version as kRunningVersion, and its SHA-256 is the digest the check sends to
  // the server.
  const std::string running_bytes = tiny_build("kestrelon version v0.5.48\n");
  ReleaseSigner signer;
  // Declared last, so it is destroyed first, while the scratch directory and the signer still
  // exist.
  std::unique_ptr<devservice::Server> server;
};

// Both cases count as success with a reason, not as errors.
TEST_F(SelfUpdate, SwitchedOffOrNoServerSendsNothing) {
  CheckOptions off = options();
  off.disabled = true;
  EXPECT_EQ(check_for_update(off)->reason, "KRCHILD_NO_SELF_UPDATE=1");
  CheckOptions no_server = options();
  // A lone slash counts as no server at all.
  no_server.server = "/";
  EXPECT_EQ(check_for_update(no_server)->reason, "no server URL");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(SelfUpdate, AsksWithItsOwnDigestAndAnUnchangedBuildCostsA304) {
  // Serving the installed bytes makes the feed's ETag equal the quoted digest in If-None-Match,
  // which is what turns the answer into a 304.
  publish(running_bytes);
  const auto result = check_for_update(options());
  ASSERT_TRUE(result) << result.error();
  const std::string sha = base::sha256::hex_of(running_bytes);
  EXPECT_TRUE(result->checked);
  EXPECT_TRUE(result->not_modified);
  EXPECT_EQ(result->reason, "up to date");
  EXPECT_EQ(result->old_sha, sha);
  EXPECT_EQ(result->server_etag, "\"" + sha + "\"");
  const auto requests = server->requests();
  // Exactly one request: the signature is not fetched when the build has not changed.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/chatroom/kestrelon-linux-amd64");
  const devservice::Headers& headers = requests[0].headers;
  EXPECT_NE(std::ranges::find(headers, std::pair<std::string, std::string>{"If-None-Match", "\"" + sha + "\""}),
            headers.end());
  EXPECT_NE(std::ranges::find_if(headers, [](const auto& h) { return h.first == "User-Agent" && h.second.ends_with("(linux/amd64)"); }),
            headers.end());
  expect_untouched();
}

// An empty feed is a normal state and gives a result with a reason, while a 503 is an error that
// names the full URL.
TEST_F(SelfUpdate, NoBuildYetOrAServerError) {
  const auto none = check_for_update(options());
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->reason, "server has no build for linux/amd64 yet");

  // The scripted answer takes over the asset path for the rest of the test, so the check of the
  // empty feed has to come first.
  server->script("GET", std::string(devservice::kToolAssetPath), Script::always(Reply{.status = 503}));
  const auto failed = check_for_update(options());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "server returned 503 on " + server->origin() + "/chatroom/kestrelon-linux-amd64");
  expect_untouched();
}

TEST_F(SelfUpdate, DownloadsThatAreNoNativeExecutableAreRefused) {
  std::string arm64 = tiny_build("x");
  // Offset 18 is the low byte of the ELF machine field: 16 identification bytes, then the 2-byte
  // type. tiny_build put 0x3E there; 0xB7 makes it an arm64 file and leaves the rest of the header
  // intact.
  arm64[18] = '\xB7';
  // The unknown-magic message shows the first four bytes in hex, so "<!DO" reads 3c 21 44 4f. In
  // the last case the ELF literal is split after \x7F because E is a hex digit and would be taken
  // into the escape.
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {"<!DOCTYPE html><html>", "downloaded bytes don't look like a native binary: unknown magic bytes 3c 21 44 4f"},
      {"\x01\x02\x0a", "downloaded bytes don't look like a native binary: too small"},
      {"", "empty update body"},
      {"MZ\x90 rest", "downloaded bytes don't look like a native binary: a Windows (PE) executable, not one for linux/amd64"},
      {"\xCF\xFA\xED\xFE....", "downloaded bytes don't look like a native binary: a Mach-O executable, not one for linux/amd64"},
      {arm64, "downloaded bytes don't look like a native binary: an ELF file for another machine (class 2, data 1, "
              "machine 0xb7), not linux/amd64"},
      {std::string("\x7F" "ELF\x02\x01", 6), "downloaded bytes don't look like a native binary: truncated ELF header"},
  };
  // No signature is published here, yet the errors concern the format, so the format check has to
  // run before the signature check.
  for (const auto& test : cases) {
    server->script("GET", std::string(devservice::kToolAssetPath), Script::always(Reply{.body = test.body}));
    const auto result = check_for_update(options());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), test.error);
  }
  expect_untouched();
}

TEST_F(SelfUpdate, IdenticalBytesUnderAnotherTagAreNotSwapped) {
  // The tag differs from the digest that was sent, so the full body arrives and only comparing
  // digests can show that nothing is new. No signature is on the feed, so that comparison must
  // come before verification.
  server->script("GET", std::string(devservice::kToolAssetPath),
                 Script::always(Reply{.headers = {{"ETag", "\"other\""}}, .body = running_bytes}));
  const auto result = check_for_update(options());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->reason, "server ETag mismatch but bytes identical");
  EXPECT_EQ(result->server_etag, "\"other\"");
  EXPECT_FALSE(result->updated);
}

TEST_F(SelfUpdate, ABuildWithoutAGoodSignatureIsNeverInstalled) {
  const std::string newer = tiny_build("kestrelon version v0.5.49\n");
  // A second key pair gives a well-formed signature from the wrong key.
  const ReleaseSigner stranger;
  // Decoded so that one byte can be cut off. The 63 bytes are encoded again as valid base64, which
  // makes the size check answer and not the decoder.
  const std::string raw_signature = base::base64::decode(signer.sign(newer)).value();
  const struct {
    std::optional<std::string> signature;  // none: the feed has no signature
    std::string key;
    std::string error;
  } cases[] = {
      {stranger.sign(newer), signer.public_key(), "ed25519 signature does not match"},
      {signer.sign(newer + "x"), signer.public_key(), "ed25519 signature does not match"},
      {base::base64::encode(raw_signature.substr(0, 63)), signer.public_key(), "signature wrong size (63, want 64)"},
      {"not base64!", signer.public_key(), "decode signature: "},
      {signer.sign(newer), "", "embedded public key is invalid (len=0)"},
      {signer.sign(newer), base::base64::encode("short"), "embedded public key is invalid (len=5)"},
      // Last: the scripted answer outlasts the case.
      {std::nullopt, signer.public_key(), "signature not available (server returned 404)"},
  };
  for (const auto& test : cases) {
    devservice::publish_release(*server, {newer, test.signature.value_or("")});
    // Publishing can only give an empty signature, so the script covers that path with a 404 to
    // stand for a missing one.
    if (!test.signature) server->script("GET", std::string(devservice::kToolSignaturePath), Script::always(Reply{.status = 404}));
    CheckOptions with_key = options();
    with_key.release_key = test.key;
    const auto result = check_for_update(with_key);
    ASSERT_FALSE(result) << test.error;
    // Only the start is compared, since the decoder's own detail follows "decode signature: ".
    EXPECT_TRUE(result.error().starts_with("refusing update — signature verification failed: " + test.error))
        << result.error();
  }
  expect_untouched();
}

TEST_F(SelfUpdate, DryRunReportsAVerifiedNewerBuildAndLeavesTheBinary) {
  const std::string newer = tiny_build("kestrelon version v0.5.49\n");
  publish(newer);
  const auto result = check_for_update(options(/*dry_run=*/true));
  ASSERT_TRUE(result) << result.error();
  // would_update says a newer build was found, updated that it was put in place. A dry run sets
  // just the first, a real swap sets both.
  EXPECT_TRUE(result->would_update);
  EXPECT_FALSE(result->updated);
  EXPECT_EQ(result->new_sha, base::sha256::hex_of(newer));
  EXPECT_EQ(result->reason, "newer build available (dry run; binary not swapped)");
  expect_untouched();
}

TEST_F(SelfUpdate, SwapsAVerifiedBuildThatRunsThroughASymlinkedPath) {
  const std::string newer = tiny_build("kestrelon version v0.5.49\n");
  publish(newer);
  // A leftover from an earlier swap must not block this one, and it must be gone afterwards.
  write_file(binary.native() + ".kestrelon-old", "left over");
  const fs::path link = dir.path() / "kestrelon-link";
  fs::create_symlink(binary, link);
  CheckOptions through_link = options();
  // The updater has to follow the link. Renaming over the link itself would turn it into a regular
  // file and leave the old build in place behind it.
  through_link.self_path = link;

  const auto result = check_for_update(through_link);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->updated);
  EXPECT_TRUE(result->would_update);
  EXPECT_EQ(read_file(binary), newer) << "the link's target is replaced";
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(binary).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_FALSE(fs::exists(binary.native() + ".kestrelon-update.tmp"));
  EXPECT_FALSE(fs::exists(binary.native() + ".kestrelon-old"));
}

// All three builds are properly signed, so what decides is running the staged file. An older
// version (0.5.40 against 0.5.48) is a result with a reason; a non-zero exit or output without a
// version is an error.
TEST_F(SelfUpdate, TheStagedBuildMustRunAndMustNotBeOlder) {
  const struct {
    std::string build;
    std::optional<std::string> reason;  // none: an error
    std::string text;
  } cases[] = {
      {tiny_build("kestrelon version v0.5.40\n"), "server build 0.5.40 is older than the running v0.5.48; never downgrading", ""},
      {tiny_build("kestrelon version v0.5.49\n", 3), std::nullopt, "--version exited with 3"},
      {tiny_build("hello\n"), std::nullopt, "probe new binary: no version in its output \"hello\\n\""},
  };
  for (const auto& test : cases) {
    publish(test.build);
    const auto result = check_for_update(options());
    if (test.reason) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->reason, *test.reason);
      EXPECT_FALSE(result->updated);
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with("probe new binary: ")) << result.error();
      // Searched for anywhere in the message, because other detail may stand between the prefix
      // and this text.
      EXPECT_NE(result.error().find(test.text), std::string::npos) << result.error();
    }
    // Checked for each case, so that every check starts from the same installed bytes.
    expect_untouched();
  }
}

}  // namespace
}  // namespace tool::update
