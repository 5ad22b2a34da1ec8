/*
 * Makes a batch of random UUIDs and checks their form and that they differ, then tries the
 * recogniser on fixed texts.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Uuid, VersionFourLowerCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = base::uuid_v4();
    // Has to stop the test on failure, as the lines below index up to 19.
    ASSERT_TRUE(base::is_uuid(id)) << id;
    // Position 14 (8+1+4+1) is the version digit and 19 the variant, whose top bits 10 leave 8, 9,
    // a or b.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    // is_uuid takes capitals as well, so lower case needs its own check.
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos) << id;
    seen.insert(id);
  }
  // The set drops repeats, so 64 entries mean no two ids were equal.
  EXPECT_EQ(seen.size(), 64u);
}

// Only the form counts: the row of zeros has no version 4 digit and is still accepted.
TEST(Uuid, RecognisesOnlyTheHyphenatedForm) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"", false},
      {"0f8fad5bd9cb469fa16570867728950e", false},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
      {"0f8fad5b-d9cb-469f-a165_70867728950e", false},
      {"0f8fad5-bd9cb-469f-a165-70867728950e", false},
      {"0f8fad5g-d9cb-469f-a165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950 ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(base::is_uuid(c.text), c.accepted) << c.text;
}

}  // namespace
