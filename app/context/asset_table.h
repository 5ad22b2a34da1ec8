// The front end's files as the program carries them: Brotli streams keyed by absolute
// path ("/index.html", "/assets/index-….js") in a minimal perfect-hash table made at
// build time by tools/embed_assets. A lookup hashes twice and compares one key.
//
// Layout (hash and displace): a key's first hash picks a bucket; the bucket's
// displacement seeds the second hash, which picks the key's slot. The generator chose
// each displacement so that every key of the table lands in a slot of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace app::context {

struct AssetEntry {
  std::string_view path;        // the key, with its leading "/"
  std::string_view compressed;  // one Brotli stream
  std::size_t size = 0;         // bytes once decompressed
};

struct AssetTable {
  std::span<const std::uint32_t> displacements;  // one per bucket
  std::span<const AssetEntry> slots;             // one per key
};

// Seeded FNV-1a with a strong final mix (FNV's low bits alone are too regular for
// small tables). The generator and the lookup must use exactly this function.
constexpr std::uint64_t asset_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (const char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

// Seed 0 is the bucket hash; displacements start at 1 so a slot hash never repeats it.
constexpr std::size_t bucket_of(std::string_view key, std::size_t buckets) {
  return static_cast<std::size_t>(asset_hash(key, 0) % buckets);
}

constexpr std::size_t slot_of(std::string_view key, std::uint32_t displacement, std::size_t slots) {
  return static_cast<std::size_t>(asset_hash(key, displacement) % slots);
}

// The entry stored under exactly `path`, or null. Every slot of a minimal table holds
// some key, so the stored key is always compared.
constexpr const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  if (table.slots.empty() || table.displacements.empty() || path.empty()) return nullptr;
  const std::uint32_t displacement = table.displacements[bucket_of(path, table.displacements.size())];
  const AssetEntry& entry = table.slots[slot_of(path, displacement, table.slots.size())];
  return entry.path == path ? &entry : nullptr;
}

}  // namespace app::context
