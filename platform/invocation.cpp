/*
 * Carries one answer from a command to its sink, where a non-empty sink_ is the mark that an
 * answer is still owed. Moving and sending both empty it, and the destructor and move assignment
 * settle whatever is left.
 */
#include "platform/invocation.h"

#include <utility>

#include "base/log.h"
#include "platform/command_failure.h"

namespace platform {

namespace {
constexpr std::string_view kLogTarget = "platform";
}

Reply::Reply(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}

// A moved-from std::function is left in an unspecified state, so the exchange is what makes the
// source read as spent and its destructor stay silent.
Reply::Reply(Reply&& other) noexcept
    : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    answer_unanswered();
    command_ = std::move(other.command_);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() { answer_unanswered(); }

void Reply::send(Answer answer) {
  if (!sink_) {
    base::log::warn(kLogTarget, "a command answered twice; the second answer is ignored",
                    {{"action", "reply"}, {"command", command_}});
    return;
  }
  // Emptied before the call, so a sink that re-enters send meets the branch above instead of
  // answering twice.
  auto sink = std::exchange(sink_, nullptr);
  sink(std::move(answer));
}

void Reply::answer_unanswered() {
  if (!sink_) return;
  base::log::warn(kLogTarget, "a command ended without answering",
                  {{"action", "reply"}, {"outcome", "dropped"}, {"command", command_}});
  send(std::unexpected(command_unanswered(command_)));
}

}  // namespace platform
