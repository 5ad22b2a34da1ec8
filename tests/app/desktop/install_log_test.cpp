// The install logs in a scratch root: exclusive private files, the header, appends that
// never create, pruning by age without following links, and the reveal command.
#include "app/desktop/install_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/command_harness.h"
#include "app/settings/scratch.h"

namespace app::install_log {
namespace {

using namespace std::chrono_literals;
using test_support::read_text;
using test_support::TempFolder;

// Fixed facts keep the header the same on every machine and spare these tests from running a
// package manager.
const HeaderFacts kFacts{"6.1.0 (Debian GNU/Linux 12 (bookworm))", "Homebrew 4.4.0", "kestrelon/tap"};

// Sets access and modification time to the nanosecond, which the age limit in the pruning test
// depends on. With link set, the times go to the symlink itself and its target keeps its own.
void set_mtime(const std::filesystem::path& path, std::chrono::system_clock::time_point when, bool link = false) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0), 0) << path;
}

TEST(InstallLog, StartsPrivateLogsAndAppendsToTheCurrentOne) {
  TempFolder root;
  append_line("before any log");  // nothing to write to, nothing created
  EXPECT_FALSE(std::filesystem::exists(folder(root.path())));

  // The folder is not there yet, so this call has to create it as well as the file. The full path
  // of brew is what yields the prefix /opt/homebrew checked further down.
  const auto first = start_log_with("/opt/homebrew/bin/brew", kFacts, root.path());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->parent_path(), folder(root.path()));
  EXPECT_TRUE(first->filename().string().starts_with("kestrelon-app-install-" + std::to_string(::getpid()) + "-"));
  struct stat info{};
  ASSERT_EQ(::stat(folder(root.path()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(first->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A bare "brew" has no folder to derive a prefix from, so this log says "unknown" for the prefix
  // and inside tap_dir.
  const auto second = start_log_with("brew", kFacts, root.path());
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second) << "two runs in one second get two files";
  // The log started last is the one appends go to; the first file gets no more lines.
  EXPECT_EQ(current_log(), *second);
  append_line("$ brew update");
  append_line("→ ok");
  const std::string text = read_text(*second);
  EXPECT_TRUE(text.starts_with("=== Kestrelon app install log ===\nstart_time: ")) << text;
  // The newline before most of these texts ties them to the start of a line. The last one shows
  // that a blank line ends the header and that each append adds its own newline.
  for (const char* line : {"\napp_version: 0.5.48\n", "\nos: 6.1.0 (Debian GNU/Linux 12 (bookworm))\n", "\nbrew: brew\n",
                           "\nbrew_version: Homebrew 4.4.0\n", "\nHOMEBREW_PREFIX: unknown\n",
                           "\ntap_dir: unknown/Library/Taps/kestrelon/tap (exists: false)\n", "\ntaps: kestrelon/tap\n",
                           "(channel auto-detected)\n\n$ brew update\n→ ok\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  EXPECT_NE(read_text(*first).find("HOMEBREW_PREFIX: /opt/homebrew\n"), std::string::npos);

  // The slot still names the second log after its file is gone, which is the state the next append
  // meets.
  std::filesystem::remove(*second);
  append_line("after it went");
  EXPECT_FALSE(std::filesystem::exists(*second)) << "an append never creates the file";
}

TEST(InstallLog, RefusesAFolderThatIsNotPrivate) {
  TempFolder root;
  // The mode is set by a separate chmod, because the mode of a new directory depends on the umask
  // of the test run.
  std::filesystem::create_directory(folder(root.path()));
  ::chmod(folder(root.path()).c_str(), 0755);
  const auto started = start_log_with("brew", kFacts, root.path());
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("open to other users"), std::string::npos) << started.error();

  std::filesystem::remove(folder(root.path()));
  // The link leads to a real directory, so a check that followed it would find a folder there and
  // could go on.
  std::filesystem::create_directory_symlink(root.path(), folder(root.path()));
  EXPECT_FALSE(start_log_with("brew", kFacts, root.path())) << "a link in the folder's place is not followed";
}

TEST(InstallLog, HeaderFactsFromThePackageManager) {
  TempFolder scratch;
  // The shim prints a second version line and puts blanks and empty lines around the taps. The
  // version must keep only its first line, and the taps must lose the outer whitespace but keep
  // the newline between them.
  const auto brew = scratch.write("bin/brew",
                                  "#!/bin/sh\nif [ \"$1\" = --version ]; then printf 'Homebrew 4.4.0\\nmore\\n'; "
                                  "else printf '  a/tap\\nb/tap\\n\\n'; fi\n",
                                  true);
  const HeaderFacts facts = gather_facts(brew.string());
  EXPECT_EQ(facts.brew_version, "Homebrew 4.4.0");
  EXPECT_EQ(facts.taps, "a/tap\nb/tap");
  EXPECT_FALSE(facts.os.empty());
  // A brew that cannot be run does not make the gathering fail; the header gets these texts in
  // place of the answers.
  const HeaderFacts missing = gather_facts((scratch.path() / "no-brew").string());
  EXPECT_EQ(missing.brew_version, "(brew --version failed)");
  EXPECT_EQ(missing.taps, "(brew tap failed)");
}

TEST(InstallLog, PruningGoesByAgeAndLeavesEverythingElse) {
  TempFolder root;
  ASSERT_TRUE(start_log_with("brew", kFacts, root.path()));  // makes the folder
  const auto dir = folder(root.path());
  // One reading of the clock serves both the file times and the pruning, so ages are exact. A
  // second reading would make the file aged exactly kMaxAge too old.
  const auto now = std::chrono::system_clock::now();
  struct Entry {
    std::string name;
    std::chrono::nanoseconds age;
    bool kept;
  };
  // A file goes only when it is older than kMaxAge: exactly at the limit it stays, one nanosecond
  // beyond it goes. A time in the future stays, and so do old files with another ending, another
  // prefix or a byte that is not valid UTF-8.
  const std::vector<Entry> entries = {
      {"kestrelon-app-install-1-1.log", kMaxAge, true},
      {"kestrelon-app-install-1-2.log", kMaxAge + 1ns, false},
      {"kestrelon-app-install-1-3.log", -1h, true},
      {"kestrelon-app-install-1-4.txt", kMaxAge * 2, true},
      {"other-install-1-5.log", kMaxAge * 2, true},
      {"kestrelon-app-install-\xff.log", kMaxAge * 2, true},
  };
  for (const Entry& e : entries) {
    // The temporary stream closes at the end of the statement, so no later write can undo the time
    // set on the next line.
    std::ofstream(dir / e.name) << "x";
    set_mtime(dir / e.name, now - e.age);
  }
  // A directory with a log's name, holding an old log, shows that pruning neither removes such a
  // directory nor descends into it.
  std::filesystem::create_directory(dir / "kestrelon-app-install-sub.log");
  std::ofstream(dir / "kestrelon-app-install-sub.log" / "kestrelon-app-install-9-9.log") << "x";
  set_mtime(dir / "kestrelon-app-install-sub.log" / "kestrelon-app-install-9-9.log", now - kMaxAge * 2);
  std::ofstream(root.path() / "target") << "keep me";
  std::filesystem::create_symlink(root.path() / "target", dir / "kestrelon-app-install-link.log");
  // The link itself is made old, so it stays because it is a link and not because it is recent.
  set_mtime(dir / "kestrelon-app-install-link.log", now - kMaxAge * 2, /*link=*/true);

  prune_old_logs(root.path(), now);
  for (const Entry& e : entries) EXPECT_EQ(std::filesystem::exists(dir / e.name), e.kept) << e.name;
  EXPECT_TRUE(std::filesystem::exists(dir / "kestrelon-app-install-sub.log" / "kestrelon-app-install-9-9.log"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "kestrelon-app-install-link.log")) << "links are not logs";
  EXPECT_EQ(read_text(root.path() / "target"), "keep me");
}

TEST(InstallLog, RevealNamesTheCurrentLogOrWhyNot) {
  test_support::CommandHarness h;
  TempFolder root;
  // The slot is process-wide: another test may have filled it already.
  if (!current_log()) {
    // This case can be checked only while no log has been started in this process, so it depends
    // on which tests ran before.
    EXPECT_EQ(h.call("install_log_reveal"), R"(err:"no install log yet")");
  }
  const auto log = start_log_with("brew", kFacts, root.path());
  ASSERT_TRUE(log);
  EXPECT_EQ(h.call("install_log_reveal"), "ok:" + platform::Json(log->string()).dump());
  // The command also has to pass the path on to the platform, not just return it.
  EXPECT_EQ(h.harness().recorded().revealed_paths.back(), *log);
  // The slot still holds the path, so the command must check the file itself and name the lost
  // path in its error.
  std::filesystem::remove(*log);
  EXPECT_EQ(h.call("install_log_reveal"), "err:" + platform::Json("log file vanished: " + log->string()).dump());
}

}  // namespace
}  // namespace app::install_log
