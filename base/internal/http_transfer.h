// One HTTP transfer as both exchanges drive it: the request checked and every transport
// rule set on its easy handle, the head and body handed to the handlers as they arrive,
// and the end told apart as the blocking and the asynchronous exchange both report it.
#pragma once

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "base/http.h"

namespace base::http::internal {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Owns everything libcurl points into while the transfer runs: it must not move once
// prepared (the handle holds its address), so it lives behind a pointer.
class Transfer {
 public:
  Transfer(Request request, StreamHandlers handlers);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Checks the request and sets up the handle; the reason when it is refused.
  std::expected<void, TransportError> prepare();
  CURL* handle() const { return easy_.get(); }

  // The end as the caller learns it, from libcurl's result code.
  std::expected<StreamEnd, TransportError> finish(CURLcode code);
  // The end of a transfer taken off the wire before libcurl finished it: `why` is the
  // transport error before the head, the body's error after it.
  std::expected<StreamEnd, TransportError> abandon(std::string why);
  // The end when the request's stop token ended it, as the blocking exchange reports it.
  std::expected<StreamEnd, TransportError> stop_now();
  const Request& request() const { return request_; }

  // The callbacks libcurl calls; public for the C trampolines only.
  std::size_t on_header(std::string_view line);
  std::size_t on_body(std::string_view bytes);
  std::size_t on_read(char* buffer, std::size_t capacity);
  int on_progress();

 private:
  std::string message(CURLcode code) const;

  Request request_;
  StreamHandlers handlers_;
  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  std::uint64_t sent_ = 0;
  std::optional<std::string> source_error_;
  Head head_;
  bool head_done_ = false;
  bool stopped_ = false;
  std::array<char, CURL_ERROR_SIZE> error_buffer_{};
};

// libcurl's process-wide set-up, done once.
void global_init();

}  // namespace base::http::internal
