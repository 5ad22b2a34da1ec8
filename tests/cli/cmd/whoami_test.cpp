// The real binary's whoami: the saved login shown without its key, read locally only.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "base/time.h"
#include "cli/scratch.h"
#include "cli/tool_run.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test a home of its own, with no login in it until store() is called.
class Whoami : public ::testing::Test {
 protected:
  // Makes the state folder if needed and replaces an earlier identity, so a loop can call it once
  // per case.
  void store(const std::string& json) {
    fs::create_directories(identity().parent_path());
    write_file(identity(), json);
  }
  fs::path identity() const { return home.path() / "state" / "identity.json"; }

  ScopedEnv zone{{"TZ", "UTC"}};
  ScratchDir home;
};

// A missing identity is an ordinary state, reported on standard output with exit 0; a damaged one
// is an error.
TEST_F(Whoami, NotLoggedInIsNoFailure) {
  const ToolRun run = run_tool({"whoami", "-v"}, std::nullopt, home.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "not logged in. Run: kestrelon login <bundle>\n");
}

// A masked key shows its first 12 characters and its last 4: the 26-character
// raw-0123456789abcdefghijkl becomes raw-01234567…ijkl. A key of 12 characters would be given away
// whole by that, so it is replaced by a note.
TEST_F(Whoami, ShowsMaskedKeyAndRoutingWhenVerbose) {
  struct Case {
    const char* label;
    std::string json;
    std::string flag;
    std::string out;
  };
  const std::string path = identity().native();
  // Without "c" the routing is said to be resolved from the short code; with it, the container id
  // is printed. An absent "exp" and a negative one both mean never. A missing label drops its
  // line.
  const Case cases[] = {
      {"short_code_no_expiry",
       R"({"d":"https://gw.example","k":"kr_0123456789abcdefghijklmnopqrstuv","s":"team","l":"laptop","x":["files"]})",
       "--verbose",
       "logged in:\n  label:    laptop\n  scope:    team\n  key:      kr_012345678…stuv\n  expires:  never\n\n"
       "routing (verbose):\n  domain:        https://gw.example\n"
       "  routing:       resolved server-side from short code\n  identity file: " +
           path + "\n"},
      {"container_key", R"({"d":"https://gw.example","c":"ctr9","k":"raw-0123456789abcdefghijkl","s":"me","exp":-3})",
       "-v",
       "logged in:\n  scope:    me\n  key:      raw-01234567…ijkl\n  expires:  never\n\n"
       "routing (verbose):\n  domain:        https://gw.example\n  container_id:  ctr9\n  identity file: " +
           path + "\n"},
      {"too_short_key_not_verbose", R"({"d":"https://gw.example","c":"c","k":"abcdefghijkl","s":"me"})", "",
       "logged in:\n  scope:    me\n  key:      <too short>\n  expires:  never\n"},
  };
  for (const Case& test : cases) {
    store(test.json);
    std::vector<std::string> args{"whoami"};
    // An empty string would still reach the tool as an argument, so the flag is left out instead.
    if (!test.flag.empty()) args.push_back(test.flag);
    const ToolRun run = run_tool(args, std::nullopt, home.path());
    EXPECT_EQ(run.exit_code, 0) << test.label << ": " << run.err;
    EXPECT_EQ(run.out, test.out) << test.label;
  }
}

TEST_F(Whoami, ExpiryShowsTimeLeftAndMarksAPastOne) {
  struct Case {
    std::int64_t offset_seconds;
    std::string left;
  };
  // Read once, before the runs, so a little less time is left than each offset says. The offsets
  // sit clear of a rounding edge: 50 hours round down to 2d, 90 minutes to 1h, 30 seconds to 0m,
  // and two hours past stays 2h.
  const std::int64_t now = base::time::now_s();
  for (const Case& test : {Case{50 * 3600, "(2d)"}, Case{90 * 60, "(1h)"}, Case{30, "(0m)"},
                           Case{-2 * 3600, "(2h ago)  ✗ EXPIRED"}}) {
    const std::int64_t expiry = now + test.offset_seconds;
    // Doubled braces are fmt's way to write a literal one; the single pair takes the expiry.
    store(fmt::format(R"({{"d":"https://gw.example","c":"c","k":"kr_0123456789abcdefghijklmnop","s":"me","exp":{}}})",
                      expiry));
    const ToolRun run = run_tool({"whoami"}, std::nullopt, home.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string moment = base::time::format_utc(base::time::TimePoint(std::chrono::seconds(expiry)));
    // The newline at each end pins the whole line, so an EXPIRED mark after a time still to come
    // would fail.
    EXPECT_NE(run.out.find("\n  expires:  " + moment + "  " + test.left + "\n"), std::string::npos) << run.out;
  }
}

// The JSON breaks off after the key's name. The error names the file, and nothing of the login is
// printed.
TEST_F(Whoami, DamagedIdentityIsAnError) {
  store(R"({"d":"https://gw.example","k":)");
  const ToolRun run = run_tool({"whoami"}, std::nullopt, home.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.err.starts_with("error: parse " + identity().native() + ": ")) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace tool::testing
