/*
 * Checks how a sign-in nonce is made, stored and used up. begin() writes the nonce and the time to
 * sso_nonce in the given folder and returns a URL ending in the same nonce; take_if_matches()
 * compares the state from a link with that file. Folder and time are both passed in, so a test can
 * set an exact age. The pending nonce is read from the file: a new SsoState accepts one that the
 * test wrote itself.
 */
#include "app/session/sso_state.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vector>

#include "app/settings/scratch.h"

namespace {

using app::session::NonceMatch;
using app::session::SsoState;
using test_support::TempFolder;

constexpr std::int64_t kNow = 1'800'000'000;

// Takes what follows the last "state=", which is 6 characters long, so state must stay the last
// parameter of the URL.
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
    NonceMatch match;
  };
  const std::string n = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // The age limit includes its end: 600 seconds is taken, 601 is stale. A time 50 seconds ahead
  // still counts as fresh. When the nonce matches but its time cannot be read, the answer is stale
  // rather than not_ours.
  const Case cases[] = {
      {"600 s old", n + ":" + std::to_string(kNow - 600), kNow, NonceMatch::taken},
      {"601 s old", n + ":" + std::to_string(kNow - 601), kNow, NonceMatch::stale},
      {"written in the future", n + ":" + std::to_string(kNow + 50), kNow, NonceMatch::taken},
      {"time not a number", n + ":soon", kNow, NonceMatch::stale},
      {"no colon", n, kNow, NonceMatch::not_ours},
      {"another nonce", "other:" + std::to_string(kNow), kNow, NonceMatch::not_ours},
      {"the nonce's first half", n.substr(0, 8) + ":" + std::to_string(kNow), kNow, NonceMatch::not_ours},
      {"no pending nonce", "", kNow, NonceMatch::not_ours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    if (!c.file.empty()) folder.write("sso_nonce", c.file);
    SsoState sso;
    EXPECT_EQ(sso.take_if_matches(folder.path(), n, c.now), c.match);
    // Only the pending nonce's own link uses it up.
    const bool kept = !c.file.empty() && c.match == NonceMatch::not_ours;
    // A stale match removes the file just as a taken one does, so an expired link cannot be tried
    // again.
    EXPECT_EQ(std::filesystem::exists(folder.path() / "sso_nonce"), kept);
  }
}

TEST(SsoState, AWrongStateLeavesThePendingNonceForTheRightLink) {
  TempFolder folder;
  SsoState sso;
  const std::string nonce = nonce_of(sso.begin(folder.path(), kNow));
  // Near misses of the 36-character nonce: one character short, one too long, and the right length
  // with the last character replaced. A prefix or length comparison alone would let one of them
  // through.
  const std::vector<std::string> forgeries = {"guess", "", nonce.substr(0, 35), nonce + "0", nonce.substr(0, 35) + "x"};
  for (const std::string& forged : forgeries) {
    EXPECT_EQ(sso.take_if_matches(folder.path(), forged, kNow), NonceMatch::not_ours) << forged;
  }
  EXPECT_EQ(sso.take_if_matches(folder.path(), nonce, kNow + 10), NonceMatch::taken);
  EXPECT_EQ(sso.take_if_matches(folder.path(), nonce, kNow + 10), NonceMatch::not_ours);  // used up

  // A second sign-in replaces the first: the first's link is no longer ours.
  const std::string first = nonce_of(sso.begin(folder.path(), kNow));
  // begin() overwrites sso_nonce, so a folder holds one pending nonce at a time.
  const std::string second = nonce_of(sso.begin(folder.path(), kNow));
  EXPECT_EQ(sso.take_if_matches(folder.path(), first, kNow), NonceMatch::not_ours);
  EXPECT_EQ(sso.take_if_matches(folder.path(), second, kNow), NonceMatch::taken);
}

}  // namespace
