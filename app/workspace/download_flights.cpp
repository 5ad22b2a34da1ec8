/*
 * Lets one caller per key run a download while later callers with that key wait and copy its
 * outcome. The first caller puts a flight in the map, downloads without the lock, then stores the
 * result, removes the flight and wakes the waiters. One mutex guards the map and the results.
 */
#include "app/workspace/download_flights.h"

namespace app::workspace {

DownloadFlights::Result DownloadFlights::run(const std::string& key, const std::function<Result()>& download) {
  std::shared_ptr<Flight> flight;
  {
    std::unique_lock lock(mutex_);
    if (auto found = flights_.find(key); found != flights_.end()) {
      // A reference of its own keeps the flight alive after land() has erased it from the map.
      std::shared_ptr<Flight> joined = found->second;
      // Landings of other keys wake this wait too, so it looks at its own flight's result.
      landed_.wait(lock, [&] { return joined->result.has_value(); });
      return *joined->result;
    }
    flight = std::make_shared<Flight>();
    flights_.emplace(key, flight);
  }
  try {
    // No lock is held here, so the download may call busy(), which takes the same mutex.
    Result result = download();
    land(key, flight, result);
    return result;
  } catch (...) {
    // Whoever waits must still be answered.
    land(key, flight, std::unexpected(identity::ChatHttpError::server(500, "download failed")));
    throw;
  }
}

bool DownloadFlights::busy(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return flights_.contains(key);
}

void DownloadFlights::land(const std::string& key, const std::shared_ptr<Flight>& flight, Result result) {
  {
    std::lock_guard lock(mutex_);
    flight->result = std::move(result);
    flights_.erase(key);
  }
  landed_.notify_all();
}

DownloadFlights& download_flights() {
  static DownloadFlights flights;
  return flights;
}

}  // namespace app::workspace
