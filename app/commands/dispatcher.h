// The one entry from the page to the backend: takes each invocation the command bridge
// hands over, finds its command by exact name and runs it, on this (the main) thread for
// a synchronous command, as a detached task on the async runtime for an asynchronous one
// (on the lane its entry names). Every taken invocation is answered exactly once, also when the command throws.
#pragma once

#include <memory>

#include "app/commands/async_runtime.h"
#include "app/commands/command_table.h"
#include "platform/platform.h"

namespace app::commands {

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, std::shared_ptr<AsyncRuntime> runtime)
      : table_(&table), runtime_(std::move(runtime)) {}

  // The bridge's command handler. False: the name is unknown and nothing was answered
  // (the bridge answers "Command {name} not found"). True: the invocation was answered
  // before returning (synchronous) or now belongs to a task that answers it.
  bool operator()(platform::App& app, platform::Invocation& invocation) const;

 private:
  const CommandTable* table_;
  std::shared_ptr<AsyncRuntime> runtime_;
};

}  // namespace app::commands
