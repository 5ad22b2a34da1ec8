/*
 * Checks how a pairing file on disk becomes an Identity, how that is written for the page, where
 * the state root lies, and how a bundle reaches the command-line tool. Each read case gets a fresh
 * temporary folder and a fixed clock, so results do not depend on the real time. For pairing, a
 * small shell script stands in for the tool and leaves what it received in files beside itself,
 * which the test reads back.
 */
#include "app/identity/tool_identity.h"

#include <gtest/gtest.h>

#include "app/settings/scratch.h"

namespace {

using app::identity::Identity;
using app::identity::IdentityState;
using test_support::TempFolder;

// Passed as the current time. The expiry cases sit exactly on this second and one after it, so
// they must change with it.
constexpr std::int64_t kNow = 1'800'000'000;

TEST(ToolIdentity, FoldsTheFileIntoAState) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    Identity expected;
  };
  // A missing file and one that is not UTF-8 both count as not paired, while readable text of the
  // wrong shape is revoked with every field empty. An expiry equal to now has already passed:
  // 1800000000 is expired, 1800000001 still paired. Zero and an empty scope read the same as
  // absent ones.
  const Case cases[] = {
      {"no file", std::nullopt, {IdentityState::not_paired, {}, {}, {}}},
      {"empty object", "{}", {IdentityState::paired, {}, {}, {}}},
      {"full bundle", R"({"s":"team","exp":1800000001,"x":["shell","files"],"k":"kr_x"})",
       {IdentityState::paired, "team", {"shell", "files"}, 1800000001}},
      {"expires now", R"({"s":"team","exp":1800000000})", {IdentityState::expired, "team", {}, 1800000000}},
      {"negative expiry", R"({"exp":-1})", {IdentityState::expired, {}, {}, -1}},
      {"zero expiry never expires", R"({"exp":0,"s":""})", {IdentityState::paired, {}, {}, {}}},
      {"exp twice", R"({"exp":1,"exp":2})", {IdentityState::revoked, {}, {}, {}}},
      {"exp as a fraction", R"({"exp":1.5})", {IdentityState::revoked, {}, {}, {}}},
      {"scope null", R"({"s":null})", {IdentityState::revoked, {}, {}, {}}},
      {"text after the object", R"({} x)", {IdentityState::revoked, {}, {}, {}}},
      {"not an object", R"(["shell"])", {IdentityState::revoked, {}, {}, {}}},
      {"not UTF-8", "{\"s\":\"\xff\"}", {IdentityState::not_paired, {}, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    if (c.file) root.write("identity.json", *c.file);
    EXPECT_EQ(app::identity::read_identity(root.path() / "identity.json", kNow), c.expected);
  }
}

TEST(ToolIdentity, ThePageRecordHasEveryKeyInOrder) {
  // A scope without a value must appear as null, not be left out, and comparing the dumped text
  // fixes the key order too.
  const Identity identity{IdentityState::expired, std::nullopt, {"shell"}, 5};
  EXPECT_EQ(identity.to_json().dump(),
            R"({"state":"expired","scope":null,"capabilities":["shell"],"expires_at":5})");
}

TEST(ToolIdentity, TheStateRootFollowsTheVariableUnlessItIsEmpty) {
  test_support::ScopedEnv home("HOME", "/home/someone");
  {
    test_support::ScopedEnv root("KRCHATROOM_HOME", "/elsewhere");
    EXPECT_EQ(app::identity::identity_root(), "/elsewhere");
  }
  // Set but empty counts as unset, so the path is built from HOME.
  test_support::ScopedEnv root("KRCHATROOM_HOME", "");
  EXPECT_EQ(app::identity::identity_root(), "/home/someone/.kestrelon/kr-chatroom");
}

// Makes a result comparable with an expected error. Success becomes nullopt, so a call that
// wrongly succeeds fails the comparison instead of reading an error that is not there.
std::optional<app::tool::CliError> error_of(const std::expected<void, app::tool::CliError>& result) {
  if (result) return std::nullopt;
  return result.error();
}

TEST(ToolIdentity, PairingHandsTheBundleToTheToolOnStandardInput) {
  TempFolder folder;
  EXPECT_EQ(error_of(app::identity::pair_with_bundle(folder.path() / "missing", "b")),
            app::tool::CliError::not_installed());
  EXPECT_EQ(error_of(app::identity::pair_with_bundle(std::nullopt, "b")), app::tool::CliError::not_installed());

  // The script writes each argument followed by a bar, so "login|-|" means exactly two arguments,
  // then saves its input and exits with 1 unless that input is "good".
  const auto tool = folder.write("kestrelon",
                                 "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args\"\ncat > \"$0.stdin\"\n"
                                 "[ \"$(cat \"$0.stdin\")\" = good ] || { echo 'invalid bundle' >&2; exit 1; }\n",
                                 true);
  EXPECT_TRUE(app::identity::pair_with_bundle(tool, "good"));
  EXPECT_EQ(test_support::read_text(folder.path() / "kestrelon.args"), "login|-|");
  EXPECT_EQ(test_support::read_text(folder.path() / "kestrelon.stdin"), "good");

  // The bundle looks like an option and like shell text, yet it must arrive only as input. The
  // error keeps the exit code and the tool's stderr, newline included.
  EXPECT_EQ(error_of(app::identity::pair_with_bundle(tool, "--help; rm -rf /")),
            app::tool::CliError::exit(1, "invalid bundle\n"));
  // The script overwrites this file on each run, so these are the arguments of the refused call.
  EXPECT_EQ(test_support::read_text(folder.path() / "kestrelon.args"), "login|-|");
}

}  // namespace
