// What the app pages' content policy lets a page load and reach.
#include "platform/content_policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Sources = std::vector<std::string>;

// Splits a policy into its directives: "a b; c d" becomes a with {b} and c with {d}. Sources keep
// their order, so the comparisons below depend on order too.
std::map<std::string, Sources> directives(const std::string& policy) {
  std::map<std::string, Sources> out;
  std::istringstream parts(policy);
  std::string part;
  while (std::getline(parts, part, ';')) {
    // Reading by words drops the space that follows a semicolon, so the directive name comes out
    // bare.
    std::istringstream words(part);
    std::string name;
    words >> name;
    Sources sources;
    for (std::string word; words >> word;) sources.push_back(word);
    // A browser ignores a repeated directive and keeps the first, whereas this map would keep the
    // last; a repeat would make the tests judge the wrong one.
    EXPECT_FALSE(out.contains(name)) << "a directive given twice: " << name;
    out[name] = sources;
  }
  return out;
}

// The variable belongs to the whole process. Clearing it first shields a test from the caller's
// environment, and clearing it afterwards keeps one test's setting out of the next.
struct ContentPolicy : ::testing::Test {
  void SetUp() override { ::unsetenv("KESTRELON_DEV_SERVICE"); }
  void TearDown() override { ::unsetenv("KESTRELON_DEV_SERVICE"); }
};

TEST_F(ContentPolicy, ScriptsFramesAndObjectsStayWithTheAppsOwnPages) {
  // A directive missing from the policy reads as an empty list through operator[], so it fails the
  // comparison rather than passing unnoticed.
  auto policy = directives(platform::content_security_policy());
  EXPECT_EQ(policy["default-src"], Sources{"'self'"});
  EXPECT_EQ(policy["script-src"], Sources{"'self'"});
  EXPECT_EQ(policy["object-src"], Sources{"'none'"});
  EXPECT_EQ(policy["frame-src"], Sources{"'none'"});
  EXPECT_EQ(policy["frame-ancestors"], Sources{"'none'"});
  EXPECT_EQ(policy["base-uri"], Sources{"'none'"});
  EXPECT_EQ(policy["form-action"], Sources{"'none'"});
}

TEST_F(ContentPolicy, ImagesComeOnlyFromThePreviewAndAiHostsDataAndBlob) {
  EXPECT_EQ(directives(platform::content_security_policy())["img-src"],
            (Sources{"'self'", "https://preview.kestrelonhub.com", "https://ai.kestrelonhub.com", "data:", "blob:"}));

  ::setenv("KESTRELON_DEV_SERVICE", "http://127.0.0.1:4123/", 1);
  // The policy follows the variable at the time of the call. The trailing slash of the setting is
  // dropped, and the two hosts become a single entry, not the same origin twice.
  EXPECT_EQ(directives(platform::content_security_policy())["img-src"],
            (Sources{"'self'", "http://127.0.0.1:4123", "data:", "blob:"}));
}

TEST_F(ContentPolicy, ConnectionsGoOnlyToTheServiceHostsAndThePriceList) {
  EXPECT_EQ(directives(platform::content_security_policy())["connect-src"],
            (Sources{"'self'", "https://account.kestrelonhub.com", "https://ai.kestrelonhub.com",
                     "https://preview.kestrelonhub.com", "https://credit.kestrelonhub.com",
                     "https://subscription.kestrelonhub.com", "https://kestrelonhub.com",
                     "https://chat.kestrelonhub.com", "https://openrouter.ai"}));

  // The local stand-in plays every host from one origin.
  ::setenv("KESTRELON_DEV_SERVICE", "http://127.0.0.1:4123/", 1);
  // The seven service hosts shrink to one origin, but the price list keeps its own address, since
  // the setting does not replace it.
  EXPECT_EQ(directives(platform::content_security_policy())["connect-src"],
            (Sources{"'self'", "http://127.0.0.1:4123", "https://openrouter.ai"}));
}

}  // namespace
