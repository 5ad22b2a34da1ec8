#include "app/session/sso_state.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/settings/scratch.h"

namespace {

using app::session::SsoState;
using test_support::TempFolder;

constexpr std::int64_t kNow = 1'800'000'000;

std::string nonce_of(const std::string& url) { return url.substr(url.rfind("state=") + 6); }

TEST(SsoState, TheSignInUrlCarriesTheLoginLinkAndAFreshNonce) {
  TempFolder folder;
  test_support::ScopedEnv dev("KESTRELON_DEV_SERVICE", "http://127.0.0.1:9");
  SsoState sso;
  const std::string first = sso.begin(folder.path(), kNow);
  const std::string nonce = nonce_of(first);
  EXPECT_EQ(first, "http://127.0.0.1:9/signin/cli-auth?redirect=kestrelon%3A%2F%2Flogin&state=" + nonce);
  EXPECT_EQ(nonce.size(), 36u);
  EXPECT_EQ(test_support::read_text(folder.path() / "sso_nonce"), nonce + ":" + std::to_string(kNow));
  struct stat info {};
  ASSERT_EQ(::stat((folder.path() / "sso_nonce").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(nonce_of(sso.begin(folder.path(), kNow)), nonce);
}

TEST(SsoState, ANonceIsTakenOnceAndOnlyWhileFresh) {
  struct Case {
    const char* name;
    std::string file;  // empty: no file
    std::int64_t now;
    bool accepted;
  };
  const std::string n = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const Case cases[] = {
      {"600 s old", n + ":" + std::to_string(kNow - 600), kNow, true},
      {"601 s old", n + ":" + std::to_string(kNow - 601), kNow, false},
      {"written in the future", n + ":" + std::to_string(kNow + 50), kNow, true},
      {"time not a number", n + ":soon", kNow, false},
      {"no colon", n, kNow, false},
      {"another nonce", "other:" + std::to_string(kNow), kNow, false},
      {"no pending nonce", "", kNow, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    if (!c.file.empty()) folder.write("sso_nonce", c.file);
    SsoState sso;
    EXPECT_EQ(sso.take_if_matches(folder.path(), n, c.now), c.accepted);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "sso_nonce"));
  }
}

TEST(SsoState, AWrongStateUsesUpThePendingNonce) {
  TempFolder folder;
  SsoState sso;
  const std::string nonce = nonce_of(sso.begin(folder.path(), kNow));
  EXPECT_FALSE(sso.take_if_matches(folder.path(), "guess", kNow));
  EXPECT_FALSE(sso.take_if_matches(folder.path(), nonce, kNow));

  const std::string next = nonce_of(sso.begin(folder.path(), kNow));
  EXPECT_TRUE(sso.take_if_matches(folder.path(), next, kNow + 10));
  EXPECT_FALSE(sso.take_if_matches(folder.path(), next, kNow + 10));
}

}  // namespace
