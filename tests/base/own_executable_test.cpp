// A running program finds its own file, also after an upgrade renamed a new build over it.
#include "base/own_executable.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/process.h"

namespace base {
namespace {

namespace fs = std::filesystem;

class OwnExecutable : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and the folder's
    // real name is known only afterwards.
    std::string pattern = (fs::temp_directory_path() / "own-executable-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST_F(OwnExecutable, NamesTheFileARunningProgramWasStartedFromEvenOnceReplaced) {
  struct Case {
    std::string name;
    bool replaced;
  };
  // Linux adds " (deleted)" to a running program's /proc exe link once its file is replaced. A
  // file really named that way must keep its ending, and when replaced lose only the added one.
  for (const Case& c : {Case{"prog", false}, Case{"prog", true}, Case{"prog (deleted)", false},
                        Case{"prog (deleted)", true}}) {
    SCOPED_TRACE(c.name + (c.replaced ? ", replaced" : ""));
    const fs::path program = folder_ / c.name;
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    auto pid = process::spawn_quiet(process::Command{program.string(), {"30"}});
    ASSERT_TRUE(pid) << pid.error().message;
    // The new file is renamed over the old one because Linux refuses to write into a running
    // executable; the process keeps its original, now nameless, file.
    if (c.replaced) {
      std::ofstream(folder_ / "next") << "#!/bin/sh\n";
      fs::rename(folder_ / "next", program);
    }
    // The result is checked only after the child is killed and reaped, so a failed assertion
    // leaves no sleeper behind.
    const auto found = executable_of(*pid);
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, program);
  }
}

TEST_F(OwnExecutable, ThisProcessIsItsOwnImage) {
  const auto own = own_executable();
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ(own, executable_of(::getpid()));
  // Compares file identity, not path text.
  EXPECT_TRUE(fs::equivalent(*own, "/proc/self/exe"));
  EXPECT_FALSE(executable_of(0)) << "no process 0 to read";
}

}  // namespace
}  // namespace base
