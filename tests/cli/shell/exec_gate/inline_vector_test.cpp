/*
 * Tests a vector that holds up to three elements in place and moves to the heap beyond that. The
 * element type keeps a running count of live objects, and each parameterised test is repeated for
 * sizes on both sides of the limit. Contents are compared as lists of strings, while the count
 * shows whether construction and destruction balance.
 */
#include "cli/shell/exec_gate/inline_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tool::shell {
namespace {

// Counts the live elements, so an element destroyed twice or never shows.
struct Counted {
  static inline int live = 0;
  explicit Counted(std::string text = {}) : value(std::move(text)) { ++live; }
  // The source of a move still gets destroyed later, so the new object must be counted too.
  // Declaring this also removes the copy constructor, so the vector has to move its elements when
  // it grows.
  Counted(Counted&& other) noexcept : value(std::move(other.value)) { ++live; }
  // Both objects already exist and are counted, so live stays as it is.
  Counted& operator=(Counted&& other) noexcept {
    value = std::move(other.value);
    return *this;
  }
  ~Counted() { --live; }
  std::string value;  // long enough to live in the heap
};

using Vector = InlineVector<Counted, 3>;

std::vector<std::string> values(const Vector& vector) {
  std::vector<std::string> out;
  for (const auto& element : vector) out.push_back(element.value);
  return out;
}

std::vector<std::string> numbered(int count) {
  std::vector<std::string> out;
  for (int k = 0; k < count; ++k) out.push_back("element number " + std::to_string(k) + " of a longer text");
  return out;
}

Vector filled(int count) {
  Vector vector;
  for (const auto& value : numbered(count)) vector.emplace_back(value);
  return vector;
}

class InlineVectorTest : public ::testing::TestWithParam<int> {
 protected:
  // Runs after the test body's vectors are gone. A count above 0 means an element was leaked,
  // below 0 that one was destroyed twice.
  void TearDown() override { EXPECT_EQ(Counted::live, 0); }
};

// In place (up to 3), at the change to the heap (4) and beyond.
TEST_P(InlineVectorTest, KeepsEveryElementInOrder) {
  const int count = GetParam();
  Vector vector = filled(count);
  EXPECT_EQ(vector.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(values(vector), numbered(count));
  EXPECT_EQ(Counted::live, count);
  for (int k = 0; k < count; ++k) EXPECT_EQ(vector[static_cast<std::size_t>(k)].value, numbered(count)[k]);
}

TEST_P(InlineVectorTest, MovesItsElementsAndLeavesTheSourceEmpty) {
  const int count = GetParam();
  Vector source = filled(count);
  Vector moved(std::move(source));
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(values(moved), numbered(count));

  // The target starts with two elements of its own, which the assignment must destroy: for a count
  // of 20, live has to end at 20, not 22.
  Vector assigned = filled(2);
  assigned = std::move(moved);
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(values(assigned), numbered(count));
  // A second name for the same vector makes the next line a move onto itself, which must keep the
  // elements.
  auto& same = assigned;
  assigned = std::move(same);
  EXPECT_EQ(values(assigned), numbered(count));
  EXPECT_EQ(Counted::live, count);
}

TEST_P(InlineVectorTest, ClearsAndFillsAgain) {
  const int count = GetParam();
  Vector vector = filled(count);
  vector.clear();
  EXPECT_TRUE(vector.empty());
  EXPECT_EQ(Counted::live, 0);
  // A cleared vector must be usable again, whether its elements were in place or on the heap, and
  // through both ways of appending.
  vector.push_back(Counted("again"));
  vector.emplace_back("and more");
  EXPECT_EQ(values(vector), (std::vector<std::string>{"again", "and more"}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, InlineVectorTest, ::testing::Values(0, 1, 3, 4, 5, 20));

}  // namespace
}  // namespace tool::shell
