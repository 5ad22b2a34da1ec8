// One call of a command from a page: its name, its payload, the calling window and the
// handle through which exactly one answer goes back.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// Ordered, so records reach the page with their keys in the order they were written.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// A JSON value (normally an object of named arguments) or a raw byte body.
using Payload = std::variant<Json, Bytes>;

// A command's answer as the page sees it: the success value or the error value.
using Answer = std::expected<Json, Json>;

// Answers one invocation, exactly once, from any thread. Move-only: the answer travels
// with the handle. A second answer is ignored and logged; a handle destroyed (or
// overwritten) before answering answers an error, so the page never waits forever.
class Reply {
 public:
  using Sink = std::function<void(Answer)>;

  Reply() = default;  // answers nothing: already spent
  Reply(std::string command, Sink sink);
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void send(Answer answer);
  void resolve(Json value) { send(Answer(std::move(value))); }
  void reject(Json error) { send(std::unexpected(std::move(error))); }

  // True until the answer has been sent.
  bool pending() const { return static_cast<bool>(sink_); }

 private:
  void answer_unanswered();

  std::string command_;
  Sink sink_;
};

struct Invocation {
  std::string command;
  Payload payload;
  std::string window;  // label of the calling window
  Reply reply;
};

}  // namespace platform
