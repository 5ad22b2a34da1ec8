// The generator and the perfect-hash lookup together: tables made by tools/embed_assets
// from fixture folders, and the real front end's table.
#include "app/context/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "app/context/assets.h"
#include "app/context/embedded_assets.h"
#include "app/context/fixture_assets.h"

namespace {

namespace fs = std::filesystem;
using app::context::AssetEntry;
using app::context::AssetTable;
using app::context::find_asset;

// Reads in binary mode so that the bytes compare exactly with the unpacked asset.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks the source folder instead of a written list, so a file added to the fixture is covered
// without touching the test.
TEST(AssetTable, EveryFileOfTheFolderComesBackWithItsBytes) {
  const fs::path root = fs::path(KESTRELON_TEST_DATA) / "assets" / "site";
  const AssetTable& table = app::context::testing::fixture_site();
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // Keys are absolute and use forward slashes: docs/index.html below the root becomes
    // /docs/index.html.
    const std::string key = "/" + item.path().lexically_relative(root).generic_string();
    const AssetEntry* entry = find_asset(table, key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->path, key);
    auto asset = app::context::load_asset(table, key);
    ASSERT_TRUE(asset) << key << ": " << asset.error().message();
    EXPECT_EQ(asset->bytes, read_file(item.path())) << key;
  }
  // Without a lower bound, an empty folder would pass the loop unchecked.
  EXPECT_GE(files, 10U);
  // One slot for each file: the table has neither gaps nor entries without a file.
  EXPECT_EQ(table.slots.size(), files);
}

// Compares addresses, not paths, so a lookup that lands on a copy or on another slot fails. The
// tables are held by reference for the same reason.
TEST(AssetTable, EveryStoredKeyLeadsToItsOwnSlot) {
  const struct {
    const char* name;
    const AssetTable& table;
  } tables[] = {
      {"site fixture", app::context::testing::fixture_site()},
      {"fixture without index.html", app::context::testing::fixture_no_index()},
      {"embedded front end", app::context::embedded_assets()},
  };
  for (const auto& [name, table] : tables) {
    ASSERT_FALSE(table.slots.empty()) << name;
    for (const AssetEntry& slot : table.slots) {
      EXPECT_EQ(find_asset(table, slot.path), &slot) << name << ": " << slot.path;
    }
  }
  EXPECT_NE(find_asset(app::context::embedded_assets(), "/index.html"), nullptr);
}

// The hash gives a slot for whatever key is asked, stored or not, so only comparing the stored
// path with the key can tell a miss.
TEST(AssetTable, AKeyNotStoredMissesThoughItsSlotHoldsAnotherKey) {
  const AssetTable& table = app::context::testing::fixture_site();
  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL at the end of "/about.html\0" as part of the key; a plain C string
  // would end before it and be found.
  for (const std::string_view key : {"index.html"sv, "/index.htm"sv, "/INDEX.HTML"sv, "/index.html/"sv,
                                     "/about.html\0"sv, "/assets/index-AbCdEf12.cs"sv, "/docs"sv}) {
    // Repeats the two steps of the lookup: the key's bucket picks a displacement, and key and
    // displacement together pick the slot. The slot must be filled, or the miss would prove
    // nothing about the comparison.
    const auto displacement = table.displacements[app::context::bucket_of(key, table.displacements.size())];
    const AssetEntry& slot = table.slots[app::context::slot_of(key, displacement, table.slots.size())];
    EXPECT_FALSE(slot.path.empty()) << key;
    EXPECT_EQ(find_asset(table, key), nullptr) << key;
  }
  EXPECT_EQ(find_asset(table, ""), nullptr);
  // A table with no buckets and no slots has to miss before a slot is worked out.
  EXPECT_EQ(find_asset(AssetTable{}, "/index.html"), nullptr);
}

}  // namespace
