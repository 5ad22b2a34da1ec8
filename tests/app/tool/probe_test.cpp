// A binary's version, and each way asking it can fail.
#include "app/tool/probe.h"

#include <gtest/gtest.h>

#include "app/settings/scratch.h"

namespace app::tool {
namespace {

using namespace std::chrono_literals;

// The script pads its answer with spaces and blank lines, and probe returns it trimmed. A failing
// run keeps its standard error as written, newline included.
TEST(Probe, VersionOrTheRunsError) {
  test_support::TempFolder scratch;
  const auto tool = scratch.write("kestrelon", R"(#!/bin/sh
case "$1" in
  --version) printf '  kestrelon 0.5.48\n\n' ;;
esac
)", true);
  const auto failing = scratch.write("failing", "#!/bin/sh\necho broken >&2\nexit 3\n", true);
  // With exec the sleep takes over the shell's process, so ending that one process at the time
  // limit leaves no sleeper behind.
  const auto hanging = scratch.write("hanging", "#!/bin/sh\nexec sleep 1000\n", true);

  EXPECT_EQ(probe(tool), "kestrelon 0.5.48");
  EXPECT_EQ(probe(failing).error(), CliError::exit(3, "broken\n"));
  EXPECT_EQ(probe(scratch.path() / "missing").error().kind(), "spawn");
  EXPECT_EQ(probe(hanging, 100ms).error(), CliError::spawn("timed out after 100 ms"));
}

}  // namespace
}  // namespace app::tool
