/*
 * Checks the session row against a real store in a scratch folder: a full set replaces the whole
 * row, a narrow update changes one column of an existing one.
 */
#include "app/session/session_row.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/settings/scratch.h"

namespace {

using app::session::AppSession;
namespace row = app::session::row;

class SessionRowTest : public ::testing::Test {
 protected:
  // Dereferences `store` unchecked, so each test asserts it first.
  template <class Fn>
  auto with(Fn&& fn) {
    return (*store)->with_connection(std::forward<Fn>(fn));
  }
  // Declared before `store`, whose initialiser needs the path; the folder also outlives the store
  // on destruction.
  test_support::TempFolder scratch;
  std::expected<std::shared_ptr<app::store::Store>, app::store::StoreError> store = app::open_app_store(scratch.path());
};

TEST_F(SessionRowTest, SetWritesTheWholeRowAndClearsWhatItLeavesAbsent) {
  ASSERT_TRUE(store);
  auto none = with([](auto& c) { return row::get(c); });
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  const AppSession first{"at1", 100, "c1", "rt1", "dev1"};
  ASSERT_TRUE(with([&](auto& c) { return row::set(c, first, 1); }));
  EXPECT_EQ(*with([](auto& c) { return row::get(c); }), first);

  // The absent values must overwrite "rt1" and "dev1"; a set that skipped them would leave the old
  // token beside the new session.
  const AppSession second{"at2", 200, "c2", std::nullopt, std::nullopt};
  ASSERT_TRUE(with([&](auto& c) { return row::set(c, second, 2); }));
  EXPECT_EQ(*with([](auto& c) { return row::get(c); }), second);
}

TEST_F(SessionRowTest, NarrowUpdatesTouchOneColumnAndNothingWithoutARow) {
  ASSERT_TRUE(store);
  // With no row these succeed without creating one, so success alone does not mean that something
  // was stored.
  ASSERT_TRUE(with([](auto& c) { return row::set_refresh_token(c, "rt", 1); }));
  ASSERT_TRUE(with([](auto& c) { return row::set_device_id(c, "dev", 1); }));
  EXPECT_FALSE(*with([](auto& c) { return row::exists(c); }));

  ASSERT_TRUE(with([](auto& c) { return row::set(c, AppSession{"at", 5, "c", std::nullopt, "dev0"}, 1); }));
  ASSERT_TRUE(with([](auto& c) { return row::set_refresh_token(c, "rt9", 2); }));
  EXPECT_EQ(*with([](auto& c) { return row::get(c); }), (AppSession{"at", 5, "c", "rt9", "dev0"}));

  ASSERT_TRUE(with([](auto& c) { return row::remove(c); }));
  EXPECT_FALSE(*with([](auto& c) { return row::exists(c); }));
}

}  // namespace
