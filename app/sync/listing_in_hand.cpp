/*
 * Swaps in a newer listing and looks paths up through an index built on the first lookup.
 */
#include "app/sync/listing_in_hand.h"

namespace app::sync {

void ListingInHand::renew(std::vector<RemoteFile> latest, Clock::time_point taken) {
  // The index points into the listing it was built from, so it goes first.
  index_.reset();
  latest_ = std::move(latest);
  taken_ = taken;
  transferred_ = false;
}

std::optional<RemoteFile> ListingInHand::entry(const std::string& path) {
  if (!index_) {
    index_.emplace();
    index_->reserve(latest().size());
    for (const auto& file : latest()) index_->emplace(file.path, &file);
  }
  const auto found = index_->find(path);
  if (found == index_->end()) return std::nullopt;
  return *found->second;
}

}  // namespace app::sync
