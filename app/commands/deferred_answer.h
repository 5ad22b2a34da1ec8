// The answer of a command that gives it later, from another thread: a picker hands its
// dialog a callback and frees its worker at once, and the callback answers. A command
// function takes it as its last parameter; the result goes through to_answer.
#pragma once

#include <memory>
#include <utility>

#include "app/commands/answer.h"
#include "platform/invocation.h"

namespace app::commands {

// Copies share the one answer (so it fits in a std::function): send it once. When the
// last copy goes unsent, the page is answered with an error rather than left waiting.
template <class R>
class DeferredAnswer {
 public:
  explicit DeferredAnswer(platform::Reply reply) : reply_(std::make_shared<platform::Reply>(std::move(reply))) {}
  void send(R result) const { reply_->send(to_answer(std::move(result))); }

 private:
  std::shared_ptr<platform::Reply> reply_;
};

}  // namespace app::commands
