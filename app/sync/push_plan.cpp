#include "app/sync/push_plan.h"

#include <algorithm>
#include <numeric>

#include "app/sync/sync_decision.h"

namespace app::sync {
namespace {

constexpr std::int64_t kPage = 512;

// The indexes of `items` in the order of their paths; ties keep their order. Already in
// that order (as the walk lists its files), this costs one look at each.
template <class Item, class PathOf>
std::vector<std::size_t> path_order(const std::vector<Item>& items, PathOf path_of) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto before = [&](std::size_t a, std::size_t b) { return path_of(items[a]) < path_of(items[b]); };
  if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
  return order;
}

}  // namespace

PushPlan::PushPlan(const std::vector<LocalFile>& files, const std::vector<RemoteFile>& listing)
    : files_(files),
      in_path_order_(path_order(files, [](const LocalFile& file) -> const std::string& { return file.rel_path; })),
      remote_(files.size(), nullptr),
      settled_(files.size(), false) {
  // A path listed twice: its first entry counts.
  const auto listed = path_order(listing, [](const RemoteFile& entry) -> const std::string& { return entry.path; });
  auto file = in_path_order_.begin();
  auto entry = listed.begin();
  while (file != in_path_order_.end() && entry != listed.end()) {
    const int order = files[*file].rel_path.compare(listing[*entry].path);
    if (order == 0) remote_[*file] = &listing[*entry];
    if (order <= 0) ++file;
    if (order >= 0) ++entry;
  }
}

void PushPlan::read_records(store::Store& store, const std::string& folder_id, const ToolControl& tool,
                            std::int64_t now_s) {
  auto file = in_path_order_.begin();
  std::string after;
  while (!tool.stopped()) {
    auto page = store.with_connection([&](store::sqlite::Connection& connection) {
      return store::sync_files_after(connection, folder_id, after, kPage);
    });
    if (!page) {
      // A row that cannot be read fails every page from it on: the files from there are
      // looked up one by one, so only its own file goes without a record.
      for (; file != in_path_order_.end() && !tool.stopped(); ++file) {
        if (files_[*file].rel_path <= after) continue;
        auto found = store.with_connection([&](store::sqlite::Connection& connection) {
          return store::get_sync_file(connection, folder_id, files_[*file].rel_path);
        });
        if (found && *found) take_in(*file, std::move(**found), now_s);
      }
      return;
    }
    if (page->empty()) return;
    after = page->back().rel_path;
    for (auto& row : *page) {
      // Rows of files no longer here, and of refused names, are passed over.
      while (file != in_path_order_.end() && files_[*file].rel_path < row.rel_path) ++file;
      if (file == in_path_order_.end()) return;
      if (files_[*file].rel_path == row.rel_path) take_in(*file, std::move(row), now_s);
    }
    if (page->size() < static_cast<std::size_t>(kPage)) return;
  }
}

void PushPlan::take_in(std::size_t file, store::SyncFile row, std::int64_t now_s) {
  std::optional<store::SyncFile> record(std::move(row));
  if (decide(files_[file].state, remote(file), record, now_s) == Action::none) {
    settled_[file] = true;
  } else {
    kept_.insert_or_assign(file, std::move(*record));
  }
}

std::optional<RemoteFile> PushPlan::remote(std::size_t file) const {
  if (remote_[file] == nullptr) return std::nullopt;
  return *remote_[file];
}

std::optional<store::SyncFile> PushPlan::take_record(std::size_t file) {
  const auto found = kept_.find(file);
  if (found == kept_.end()) return std::nullopt;
  std::optional<store::SyncFile> record(std::move(found->second));
  kept_.erase(found);
  return record;
}

}  // namespace app::sync
