// Requests for one cache entry that arrive while its download runs wait for that
// download and share its outcome, instead of fetching the same bytes again side by side.
#pragma once

#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/identity/chat_http_error.h"

namespace app::workspace {

class DownloadFlights {
 public:
  using Result = std::expected<std::string, identity::ChatHttpError>;

  // Runs `download` for `key`, or, while one for `key` is under way, waits for it and
  // answers its result.
  Result run(const std::string& key, const std::function<Result()>& download);
  bool busy(const std::string& key) const;

 private:
  struct Flight {
    std::optional<Result> result;  // guarded by mutex_
  };
  void land(const std::string& key, const std::shared_ptr<Flight>& flight, Result result);

  mutable std::mutex mutex_;
  std::condition_variable landed_;
  std::map<std::string, std::shared_ptr<Flight>> flights_;  // guarded by mutex_
};

// The application's one set of downloads in flight.
DownloadFlights& download_flights();

}  // namespace app::workspace
