// "sync:progress", the record a folder's task sends the page as it works.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/store/store.h"
#include "base/json_record.h"

namespace app::sync {

enum class Phase { scanning, pushing, pulling, idle, error };
constexpr auto json_enum(base::json::For<Phase>) {
  return base::json::enumeration<Phase>("Phase", {{Phase::scanning, "scanning"},
                                                  {Phase::pushing, "pushing"},
                                                  {Phase::pulling, "pulling"},
                                                  {Phase::idle, "idle"},
                                                  {Phase::error, "error"}});
}

struct SyncProgress {
  std::string folder_id;
  Phase phase = Phase::idle;
  std::optional<std::string> current;  // the file moving, in "pushing" and "pulling"
  std::int64_t pushed = 0;   // records in sync
  std::int64_t total = 0;    // all records of the folder
  std::int64_t errored = 0;  // records with an error or a conflict note
  std::optional<std::string> error;  // in "error": why the folder is not syncing as it should

  bool operator==(const SyncProgress&) const = default;
};

constexpr auto json_record(base::json::For<SyncProgress>) {
  using base::json::field;
  return base::json::record<SyncProgress>(
      "SyncProgress", field<&SyncProgress::folder_id>("folder_id"), field<&SyncProgress::phase>("phase"),
      field<&SyncProgress::current>("current"), field<&SyncProgress::pushed>("pushed"),
      field<&SyncProgress::total>("total"), field<&SyncProgress::errored>("errored"),
      field<&SyncProgress::error>("error"));
}

// The record with the folder's counts as the store holds them now (all 0 when they
// cannot be read).
SyncProgress progress_of(store::Store& store, std::string folder_id, Phase phase, std::optional<std::string> current,
                         std::optional<std::string> error);

}  // namespace app::sync
