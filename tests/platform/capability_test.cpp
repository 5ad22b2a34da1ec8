/*
 * Runs pattern and text pairs through the glob matcher, in which a star stands for a run of
 * characters, possibly empty.
 */
#include "platform/capability.h"

#include <gtest/gtest.h>

namespace {

TEST(GlobMatch, StarMatchesAnyRun) {
  const struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"https://*", "https://example.com/a", true},
      {"https://*", "https://", true},
      {"https://*", "http://example.com", false},
      {"https://*", "xhttps://example.com", false},
      {"mailto:*", "mailto:a@b", true},
      {"*.example.com/*", "a.b.example.com/x", true},
      {"*.example.com/*", "example.com/x", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"", "", true},
      {"", "a", false},
      {"exact", "exact", true},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
