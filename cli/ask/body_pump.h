// One HTTP exchange read on a thread of its own, so the caller can wait for the next
// piece of the reply with a deadline: the time limits of a stream (no data for a while,
// a ceiling on the whole) are the caller's to enforce, and a transfer that has gone
// quiet never keeps the caller waiting. The hand-over holds one piece: the reader does
// not run ahead of the caller.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "base/http.h"

namespace tool::ask {

class BodyPump {
 public:
  using Clock = std::chrono::steady_clock;

  struct Piece {
    std::string bytes;
  };
  struct End {
    std::optional<std::string> body_error;  // the transport's message when the body broke off
  };
  struct Failed {
    std::string message;  // no head arrived; the transport's own description
  };
  // A head first, then pieces, then an end; or only Failed.
  using Event = std::variant<base::http::Head, Piece, End, Failed>;

  // A stop on the request's own token ends the exchange as a cancellation: Failed
  // before the head, an End with a body error after it.
  explicit BodyPump(base::http::Request request);
  // Abandons a transfer still running and waits for its reader, which stops at the next
  // piece or, when the peer is silent, within about a second.
  ~BodyPump();
  BodyPump(const BodyPump&) = delete;
  BodyPump& operator=(const BodyPump&) = delete;

  // The next event, or none when `deadline` passes first. After an End or Failed
  // there is nothing more: later calls wait out their deadline.
  std::optional<Event> next(Clock::time_point deadline);

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
  std::optional<std::stop_callback<std::function<void()>>> on_outer_stop_;
};

}  // namespace tool::ask
