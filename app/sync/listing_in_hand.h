// The workspace as a pass last listed it. A listing tells what the workspace holds only
// until the agent changes something there, so one that has aged is not trusted for
// anything that writes into the workspace: the pass renews it first, and an edit made
// there since is seen (and kept) instead of pushed over. A listing counts as aged once
// the pass has moved a file since it was taken (each transfer takes a while), or once
// `kListingFreshFor` has passed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/sync/remote_listing.h"

namespace app::sync {

inline constexpr std::chrono::milliseconds kListingFreshFor{1000};

class ListingInHand {
 public:
  using Clock = std::chrono::steady_clock;

  ListingInHand(std::vector<RemoteFile> first, Clock::time_point taken) : first_(std::move(first)), taken_(taken) {}
  ListingInHand(const ListingInHand&) = delete;
  ListingInHand& operator=(const ListingInHand&) = delete;

  // The pass's first listing, whatever was renewed since: what it walks stays in place.
  const std::vector<RemoteFile>& first() const { return first_; }
  bool renewed() const { return latest_.has_value(); }

  // A file was moved: the workspace may have changed meanwhile.
  void transferred() { transferred_ = true; }
  bool aged(Clock::time_point now) const { return transferred_ || now - taken_ > kListingFreshFor; }
  void renew(std::vector<RemoteFile> latest, Clock::time_point taken);

  // The latest listing's entry of `path` (its first, when listed twice).
  std::optional<RemoteFile> entry(const std::string& path);

 private:
  const std::vector<RemoteFile>& latest() const { return latest_ ? *latest_ : first_; }

  std::vector<RemoteFile> first_;
  std::optional<std::vector<RemoteFile>> latest_;
  // Of latest(), made when first asked: a pass over files in sync never needs it.
  std::optional<std::unordered_map<std::string_view, const RemoteFile*>> index_;
  Clock::time_point taken_;
  bool transferred_ = false;
};

}  // namespace app::sync
