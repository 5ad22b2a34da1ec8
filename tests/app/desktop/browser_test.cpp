// The controlled browser against a stand-in browser program (tests/data/browser): the
// launch and its arguments, the port answering on loopback, stop taking the whole
// process group, a browser that ended on its own seen as stopped, and the refusals.
#include "app/desktop/browser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "app/settings/scratch.h"
#include "base/file_read.h"
#include "base/unique_fd.h"

namespace app::browser {
namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempFolder;

const std::string kFakeBrowser = std::string(KESTRELON_TEST_DATA) + "/browser/fake_browser";

// A loopback port nobody listens on now.
std::uint16_t free_port() {
  // The zeroed address asks for port 0, so the kernel picks an unused port and getsockname reads
  // back which one it chose. The descriptor is given up on return, which leaves the number for the
  // browser to bind.
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// No live (non-zombie) process is in the group; what reaps orphans here is not ours to know.
bool group_gone(pid_t group) {
  // Walks the numeric entries of /proc, because kill or waitpid would not tell a zombie member of
  // the group from a live one.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this read; the text is then empty, has no ')' and
    // the entry is skipped.
    const std::string stat = base::read_file(entry.path() / "stat").value_or("");
    // The command name stands in parentheses and may hold spaces or ')' itself, so the fields are
    // counted from the last ')'. After it come the state letter, the parent and the process group.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z') return false;
  }
  return true;
}

// Counts a process as gone when its stat file cannot be read or when it is a zombie. The state
// letter sits two characters after the last ')', as in "12 (sh) Z 1 12".
bool process_gone(pid_t pid) {
  const std::string stat = base::read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

class Browser : public testing::Test {
 protected:
  // A port is picked for each test, so a test does not depend on one that an earlier test's
  // browser used.
  Browser() { state_.options = {.port = free_port(), .ready_limit = 10s, .stop_grace = 2s}; }

  std::string record_text() const { return test_support::read_text(scratch_.path() / "record"); }
  std::filesystem::path data() const { return scratch_.path() / "data" / "com.kestrelonhub.app"; }

  TempFolder scratch_;
  ScopedEnv data_home_{"XDG_DATA_HOME", (scratch_.path() / "data").string()};
  ScopedEnv program_{kProgramVariable, kFakeBrowser};
  ScopedEnv record_{"FAKE_BROWSER_RECORD", (scratch_.path() / "record").string()};
  BrowserState state_;
};

TEST_F(Browser, StartsOnLoopbackAndStopsWithItsWholeGroup) {
  const auto started = start(state_, Placement{800, 0, 800, 1000});
  ASSERT_TRUE(started) << started.error().detail;
  // The JSON must match as a whole, so an extra or renamed field fails here as well.
  EXPECT_EQ(started->to_json(), (platform::Json{{"running", true}, {"port", state_.options.port}, {"chrome_path", kFakeBrowser}}));
  ASSERT_TRUE(state_.held);
  // The held pid also serves as the process group id, which is why the checks below can look for
  // the helper by group.
  const pid_t group = *state_.held;

  const std::string args = record_text();
  // The placement {800, 0, 800, 1000} splits into position 800,0 and size 800,1000.
  for (const std::string& expected :
       {"--remote-debugging-port=" + std::to_string(state_.options.port), std::string("--remote-debugging-address=127.0.0.1"),
        "--user-data-dir=" + (data() / "browser-profile").string(), std::string("--no-first-run"),
        std::string("--window-position=800,0"), std::string("--window-size=800,1000"), std::string("about:blank")}) {
    EXPECT_NE(args.find(expected + "\n"), std::string::npos) << expected << " in\n" << args;
  }
  struct stat info{};
  ASSERT_EQ(::stat((data() / "browser-profile").c_str(), &info), 0);
  // Only the permission bits are compared, since st_mode also carries the file type.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((data() / "browser-cdp-port").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(test_support::read_text(data() / "browser-cdp-port"), std::to_string(state_.options.port));

  // Starting while a browser is held succeeds and keeps the same pid, even though this call asks
  // for no placement.
  const auto again = start(state_, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(*state_.held, group) << "a second start launches nothing";

  // browser_stop takes shared ownership, but state_ belongs to the fixture, so the pointer gets a
  // deleter that does nothing. The default one would delete a member that was never allocated by
  // itself.
  const auto stopped = browser_stop(std::shared_ptr<BrowserState>(&state_, [](BrowserState*) {}));
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->running);
  EXPECT_TRUE(group_gone(group)) << "the helper went with the browser";
  EXPECT_FALSE(std::filesystem::exists(data() / "browser-cdp-port"));
}

TEST_F(Browser, ABrowserThatEndedOnItsOwnIsSeenAsStopped) {
  ASSERT_TRUE(start(state_, std::nullopt));
  const pid_t group = *state_.held;
  ::kill(group, SIGKILL);  // the user quit it; its helper stays behind
  // Polls for up to about two seconds (100 times 20 ms), since the death of a killed process is
  // not seen at once. The status call is also what has to clear held, as checked below.
  for (int i = 0; i < 100 && status(state_).running; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(status(state_).running);
  EXPECT_FALSE(state_.held);
  for (int i = 0; i < 100 && !group_gone(group); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(group_gone(group)) << "what it left behind went too";
  EXPECT_TRUE(start(state_, std::nullopt)) << "and it can be started again";
  // Ends the browser of the second start, so that it does not outlive the test.
  browser_stop(std::shared_ptr<BrowserState>(&state_, [](BrowserState*) {}));
}

// Runs three failing launches on the same state. Each must return its error, hold no pid and take
// down a helper that was already started.
TEST_F(Browser, RefusalsLeaveNothingRunning) {
  struct Case {
    const char* name;
    std::optional<std::string> program;
    std::optional<std::string> mode;
    // Only the start of the message is compared, so details that follow it may vary.
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"missing program", (scratch_.path() / "no-such-browser").string(), std::nullopt,
       "no Chrome found — install Google Chrome to use the controlled browser"},
      {"exits at once", kFakeBrowser, "exit", "the browser ended at once (exit status 3)"},
      {"never opens its port", kFakeBrowser, "silent", "the browser did not open its debugging port"},
  };
  // The silent case waits until this limit runs out, so a shorter one than the fixture's 10 s
  // keeps the test quick.
  state_.options.ready_limit = 4s;  // a busy machine starts the stand-in slowly
  for (const Case& c : cases) {
    ScopedEnv program(kProgramVariable, c.program);
    ScopedEnv mode("FAKE_BROWSER_MODE", c.mode);
    // A record from the case before would name that case's helper, and the check below would then
    // look at the wrong process.
    std::filesystem::remove(scratch_.path() / "record");
    const auto started = start(state_, std::nullopt);
    ASSERT_FALSE(started) << c.name;
    EXPECT_TRUE(started.error().detail.starts_with(c.error_start)) << c.name << ": " << started.error().detail;
    EXPECT_FALSE(state_.held) << c.name;
    const std::string record = record_text();
    if (const auto at = record.find("helper="); at != std::string::npos) {
      const pid_t helper = std::stoi(record.substr(at + 7));
      for (int i = 0; i < 100 && !process_gone(helper); ++i) std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(process_gone(helper)) << c.name << ": a stray helper";
    }
  }
}

TEST_F(Browser, APortAlreadyTakenIsRefused) {
  // Listens on the very port the fixture chose, so the start meets a real conflict.
  base::UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(state_.options.port);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  const auto started = start(state_, std::nullopt);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().detail, "port " + std::to_string(state_.options.port) + " on 127.0.0.1 is already taken by another program");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "record")) << "nothing was launched";
}

TEST(BrowserPlacement, DocksRightOfTheMainWindowWhenThereIsRoom) {
  using platform::Geometry;
  using platform::Monitor;
  // A screen 2000 wide at scale 1, where physical and logical pixels are the same.
  const Monitor screen{{0, 0}, {2000, 1000}, 1.0};
  // The window ends at 100 + 800 = 900, which leaves 2000 - 900 = 1100 for the browser. It takes
  // over the window's top edge and height.
  EXPECT_EQ(compute_dock_right(Geometry{{100, 50}, {800, 700}, 1.0, screen, false}), (Placement{900, 50, 1100, 700}));
  EXPECT_EQ(compute_dock_right(Geometry{{1401, 0}, {0, 700}, 1.0, screen, false}), std::nullopt) << "599 pixels free";
  // Exactly 600 free pixels are enough, while 599 in the line above are not.
  EXPECT_EQ(compute_dock_right(Geometry{{1400, 0}, {0, 700}, 1.0, screen, false}), (Placement{1400, 0, 600, 700}));
  // At scale 2 the 1000 free physical pixels become 500 logical ones, and the height 1601 / 2 =
  // 800.5 becomes 801. A width of 500 is accepted, so the limit of 600 applies before scaling.
  EXPECT_EQ(compute_dock_right(Geometry{{0, 0}, {1000, 1601}, 2.0, Monitor{{0, 0}, {2000, 1800}, 2.0}, false}),
            (Placement{500, 0, 500, 801})) << "logical pixels, halves away from zero";
  EXPECT_EQ(compute_dock_right(Geometry{{0, 0}, {800, 700}, 1.0, std::nullopt, false}), std::nullopt);
  // Without a placement there are no window-position and window-size arguments.
  EXPECT_EQ(launch_args(9333, "/p", std::nullopt),
            (std::vector<std::string>{"--remote-debugging-port=9333", "--remote-debugging-address=127.0.0.1",
                                      "--user-data-dir=/p", "--no-first-run", "--no-default-browser-check",
                                      "--new-window", "about:blank"}));
}

TEST(BrowserSearch, NoBrowserMeansNoPath) {
  TempFolder scratch;
  // With the variable unset the search falls through to PATH, which holds only the scratch folder,
  // so a browser installed on the machine cannot change the result.
  ScopedEnv program(kProgramVariable, std::nullopt);
  ScopedEnv path("PATH", scratch.path().string());
  EXPECT_EQ(chrome_path(), std::nullopt);
  scratch.write("chromium", "#!/bin/sh\n", true);
  EXPECT_EQ(chrome_path(), scratch.path() / "chromium");
  // chromium is still there, so this shows that the order of names decides and not which file came
  // first.
  scratch.write("google-chrome", "#!/bin/sh\n", true);
  EXPECT_EQ(chrome_path(), scratch.path() / "google-chrome") << "the first of the search order wins";
}

}  // namespace
}  // namespace app::browser
