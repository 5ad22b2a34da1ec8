// Versions, the pin, and installing the tool from the stand-in's release feed: only a
// signed build that runs replaces the managed binary.
#include "app/tool/acquire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/tool/paths.h"
#include "app/settings/scratch.h"
#include "support/release_signer.h"
#include "app/tool/tool_commands.h"
#include "app/tool/version.h"
#include "devservice/release_routes.h"
#include "devservice/server.h"

namespace app::tool {
namespace {

using test_support::read_text;

TEST(ToolVersion, ParsesTheFirstTriple) {
  struct Case {
    const char* text;
    std::optional<Version> version;
  };
  const Case cases[] = {
      {"kestrelon version v0.5.48", Version{0, 5, 48}}, {"0.5.48-rc1", Version{0, 5, 48}},
      {"v1.2 then 3.4.5", Version{3, 4, 5}},            {"1.2.3.4", Version{1, 2, 3}},
      {"007.0.1", Version{7, 0, 1}},                    {"4294967296.0.0 1.0.0", Version{1, 0, 0}},
      {"1..2", std::nullopt},                            {"dev", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text), c.version) << c.text;
  // Versions compare number by number, not as text: 0.5.100 is above the pin of 0.5.48 although
  // "100" sorts before "48" as a string.
  EXPECT_LT(*parse_semver("0.5.47"), pinned_version());
  EXPECT_GT(*parse_semver("0.6.0"), pinned_version());
  EXPECT_GT(*parse_semver("0.5.100"), pinned_version());
}

// The answer defaults to true, and only a known phrase in either output turns it to false. Silence
// therefore counts as an update, and "binary not modified" in the first text is not taken for a
// refusal.
TEST(ToolUpdateCheck, AnUpdateUnlessTheToolSaysThereIsNone) {
  EXPECT_TRUE(update_available("new sha:    ab\n--check: a newer build is available (binary not modified).\n", ""));
  EXPECT_TRUE(update_available("", "")) << "a tool that prints nothing";
  // These lines come before the verdict, so the phrase has to be found anywhere in the output and
  // not just at its start.
  const std::string header = "platform:   linux/amd64\nlocal sha:  ab\nserver etag: x\n";
  for (const char* text : {"already up to date.\n", "no update applied (offline)\n", "no update applied.\n"}) {
    EXPECT_FALSE(update_available(header + text, "")) << text;
  }
  EXPECT_FALSE(update_available("", "Already running the newest build\n")) << "standard error, any case";
  EXPECT_FALSE(update_available("NO UPDATE", ""));
}

// Makes a tool that prints this version whatever arguments it gets. The same text serves as an
// installed binary, a bundled one and a published build, so comparing file contents tells which of
// them is in place.
std::string version_script(std::string_view version) {
  return "#!/bin/sh\necho 'kestrelon version v" + std::string(version) + "'\n";
}

// Gives each test its own release service and an empty data folder. Because XDG_DATA_HOME points
// into the scratch folder, the file that scratch_ writes under com.kestrelonhub.app/bin is the
// very one managed() names.
class ToolAcquire : public testing::Test {
 protected:
  void SetUp() override {
    auto started = devservice::Server::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    service_ = std::move(*started);
    // The routes start with no release, so a test that wants a download to succeed must call
    // publish_release first.
    devservice::install_release_routes(*service_);
  }
  void TearDown() override { service_->stop(); }
  // The address ends in two slashes, so the downloads that succeed here also show that surplus
  // slashes at the end do no harm.
  std::string base() const { return service_->origin() + "/chatroom//"; }
  std::filesystem::path managed() const { return *tool::paths::cli_bin_path(); }

  test_support::TempFolder scratch_;
  // Must stay below scratch_: members are built in declaration order and this one reads the
  // folder's path.
  test_support::ScopedEnv data_{"XDG_DATA_HOME", scratch_.path().string()};
  test_support::ReleaseSigner signer_;
  std::unique_ptr<devservice::Server> service_;
};

TEST_F(ToolAcquire, ASignedBuildIsInstalledAndMeetsThePin) {
  const std::string build = version_script("0.5.48");
  // The signature covers the exact bytes of the build, so both have to come from the same string.
  devservice::publish_release(*service_, {build, signer_.sign(build)});
  auto installed = acquire(base(), signer_.public_key(), managed());
  ASSERT_TRUE(installed.has_value()) << installed.error().message();
  EXPECT_EQ(read_text(managed()), build);
  EXPECT_TRUE(pin_met(managed()));
  EXPECT_EQ(cli_status().to_json()["health"], "ok");
}

// The old build is written once, before the loop. Each row must leave it untouched, which also
// gives the next row the same starting point.
TEST_F(ToolAcquire, WhatFailsLeavesTheManagedBinaryAsItWas) {
  const std::string old_build = version_script("0.5.40");
  scratch_.write("com.kestrelonhub.app/bin/kestrelon", old_build, true);
  const std::string build = version_script("0.5.48");
  // A second key pair gives a signature that decodes properly but belongs to another key, which
  // separates "does not match" from the "decode" failure of the first row.
  test_support::ReleaseSigner stranger;
  // An empty detail_start means that only the failure itself is checked, not its kind or text. The
  // row whose signature is good but whose program cannot run uses this.
  struct Case {
    const char* why;
    devservice::Release release;
    std::string key;
    std::string detail_start;
  };
  // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
  // of the escape.
  const Case cases[] = {
      {"unsigned", {build, "not base64!"}, signer_.public_key(), "release signature: decode"},
      {"signed by another key", {build, stranger.sign(build)}, signer_.public_key(), "release signature: does not match"},
      {"no key in this build", {build, signer_.sign(build)}, "", "release signature: no valid release key"},
      {"signed but does not run", {"\x7f" "ELF garbage", signer_.sign("\x7f" "ELF garbage")}, signer_.public_key(), ""},
  };
  for (const auto& c : cases) {
    devservice::publish_release(*service_, c.release);
    auto installed = acquire(base(), c.key, managed());
    ASSERT_FALSE(installed.has_value()) << c.why;
    if (!c.detail_start.empty()) {
      ASSERT_NE(installed.error().get<tool::CliError::Network>(), nullptr) << c.why;
      EXPECT_TRUE(installed.error().get<tool::CliError::Network>()->detail.starts_with(c.detail_start))
          << c.why << ": " << installed.error().message();
    }
    EXPECT_EQ(read_text(managed()), old_build) << c.why;
    // Counts the entries beside the managed binary, itself included: 1 means the download was
    // cleaned up, and a forgotten staged file would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(managed().parent_path()), {}), 1) << "no temporary left";
  }
}

TEST_F(ToolAcquire, NothingPublishedIsANetworkErrorNamingTheStatus) {
  // Without a bundled tool the feed is the one source left, so its 404 becomes the result of the
  // whole install.
  auto installed = install_from(Sources{std::nullopt, base(), signer_.public_key()});
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error(), tool::CliError::network("server returned 404 Not Found"));
}

// Four stages share one managed file, and each rewrites it first because the stage before may have
// replaced it. The pin is 0.5.48 throughout.
TEST_F(ToolAcquire, PinCheckRemediesAnOldToolFromTheBundleThenFromTheFeed) {
  scratch_.write("com.kestrelonhub.app/bin/kestrelon", version_script("0.5.47"), true);
  const auto bundled = scratch_.write("resources/bin/kestrelon", version_script("0.5.48"), true);
  // The feed is still empty here, so the "seeded" result can come only from the bundled file.
  const CliPinCheck seeded = ensure_pinned_from(Sources{bundled, base(), signer_.public_key()});
  EXPECT_EQ(seeded.to_json().dump(), R"({"satisfied":true,"current":"kestrelon version v0.5.48","pinned":"0.5.48","action":"seeded"})");

  scratch_.write("com.kestrelonhub.app/bin/kestrelon", version_script("0.5.47"), true);
  // A version above the pin satisfies it too: 0.6.0 is accepted where 0.5.48 is asked for.
  const std::string build = version_script("0.6.0");
  devservice::publish_release(*service_, {build, signer_.sign(build)});
  const CliPinCheck reacquired = ensure_pinned_from(Sources{std::nullopt, base(), signer_.public_key()});
  EXPECT_EQ(reacquired.action, "reacquired");
  EXPECT_EQ(reacquired.current, "kestrelon version v0.6.0");

  scratch_.write("com.kestrelonhub.app/bin/kestrelon", version_script("0.5.47"), true);
  // Installing the routes again takes the published 0.6.0 away. With no bundle either, the remedy
  // fails softly: the result still reports the old 0.5.47, with satisfied false.
  devservice::install_release_routes(*service_);
  const CliPinCheck failed = ensure_pinned_from(Sources{std::nullopt, base(), signer_.public_key()});
  EXPECT_EQ(failed.to_json().dump(), R"({"satisfied":false,"current":"kestrelon version v0.5.47","pinned":"0.5.48","action":"soft_fail"})");

  // A file that gives no version is not treated as outdated: current is null and the check is
  // skipped as satisfied. Telling a broken file from an absent one is left to cli_status, with
  // "corrupt" and "missing".
  scratch_.write("com.kestrelonhub.app/bin/kestrelon", "not a program", false);
  EXPECT_EQ(ensure_pinned_from(Sources{}).to_json().dump(), R"({"satisfied":true,"current":null,"pinned":"0.5.48","action":"skipped"})");
  EXPECT_EQ(cli_status().to_json()["health"], "corrupt");
  std::filesystem::remove(managed());
  const auto missing = cli_status().to_json();
  EXPECT_EQ(missing["health"], "missing");
  EXPECT_EQ(missing["installed"], false);
  EXPECT_TRUE(missing["version"].is_null());
}

// How many files in `folder` have names starting with `prefix`.
std::size_t files_named(const std::filesystem::path& folder, std::string_view prefix) {
  std::size_t count = 0;
  // Looks at this folder alone, not at its subfolders. An empty prefix matches every name, which
  // the install test uses to count all entries.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(prefix)) ++count;
  }
  return count;
}

// Waits until `folder` holds `count` files starting with `prefix`; false after a minute.
bool await_files(const std::filesystem::path& folder, std::string_view prefix, std::size_t count) {
  // The steady clock keeps the limit right even if the system time is changed during the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (files_named(folder, prefix) < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Start-up seeds the tool while the guide's Install button installs it too: each install
// stages a copy of its own, so both put a working tool in place.
TEST(ToolInstall, TwoInstallsAtOnceInOneProcessBothSucceed) {
  test_support::TempFolder scratch;
  const auto gates = scratch.path() / "gates";
  // Must exist before any install starts, because the script's touch cannot create the folder. The
  // $$ in the script gives each probing process a file of its own, so two probes count as two.
  std::filesystem::create_directories(gates);
  // Its --version answers only once the test lets it, after both installs are probing.
  const std::string build = "#!/bin/sh\ntouch '" + (gates / "probing.").string() + "'$$\nwhile [ ! -e '" +
                            (gates / "release").string() + "' ]; do sleep 0.01; done\necho 'kestrelon version v0.5.48'\n";
  const auto target = scratch.path() / "bin" / "kestrelon";
  std::filesystem::create_directories(target.parent_path());

  // Both results start as errors, so a thread that never stored its result would show up as a
  // failed install.
  std::expected<std::string, tool::CliError> first = std::unexpected(tool::CliError::not_installed());
  std::expected<std::string, tool::CliError> second = first;
  // Each thread writes its own variable, and the test reads them only after both joins, so no lock
  // is needed.
  std::thread one([&] { first = install_binary(target, build, true); });
  const bool one_probing = await_files(gates, "probing.", 1);
  std::thread two([&] { second = install_binary(target, build, true); });
  const bool both_probing = one_probing && await_files(gates, "probing.", 2);
  // Written even when a wait has failed: without this file the scripts would loop on and the joins
  // below could block.
  scratch.write("gates/release", "");
  one.join();
  two.join();

  // Asserted only after the joins. Returning earlier would destroy threads that are still
  // joinable, which ends the whole process.
  ASSERT_TRUE(both_probing);
  EXPECT_TRUE(first.has_value()) << first.error().message();
  EXPECT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(read_text(target), build);
  EXPECT_EQ(files_named(target.parent_path(), ""), 1u) << "no staged copy left";
}

}  // namespace
}  // namespace app::tool
