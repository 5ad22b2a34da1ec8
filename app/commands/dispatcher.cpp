#include "app/commands/dispatcher.h"

#include <exception>
#include <string>

#include "app/log_targets.h"
#include "base/log.h"
#include "platform/command_failure.h"

namespace app::commands {
namespace {

// The cause goes to the log only: the page gets the generic record.
platform::Answer failed(std::string_view command, std::string_view why) {
  base::log::error(log_targets::kCommands, "command failed inside", {{"action", "dispatch"}, {"command", command}, {"error", why}});
  return std::unexpected(platform::command_failure(command));
}

// The command's answer; an exception becomes an error answer here, at the task boundary.
platform::Answer run(const Entry& entry, platform::App& app, platform::Invocation& invocation) {
  try {
    return entry.body(app, invocation);
  } catch (const std::exception& e) {
    return failed(entry.name, e.what());
  } catch (...) {
    return failed(entry.name, "unknown exception");
  }
}

// A command that took its reply to answer later answers through it; every other
// answers with its result here.
void run_and_answer(const Entry& entry, platform::App& app, platform::Invocation& invocation) {
  platform::Answer answer = run(entry, app, invocation);
  if (invocation.reply.pending()) invocation.reply.send(std::move(answer));
}

}  // namespace

bool Dispatcher::operator()(platform::App& app, platform::Invocation& invocation) const {
  const Entry* entry = table_->find(invocation.command);
  if (entry == nullptr) return false;
  if (entry->kind == Kind::sync) {
    run_and_answer(*entry, app, invocation);
    return true;
  }
  auto task = [entry, &app, invocation = std::move(invocation)]() mutable { run_and_answer(*entry, app, invocation); };
  switch (entry->lane) {
    case Lane::task:
      runtime_->spawn(std::move(task));
      break;
    case Lane::blocking:
      runtime_->spawn_blocking(std::move(task));
      break;
    case Lane::own_thread:
      runtime_->spawn_long_lived(std::move(task));
      break;
    case Lane::service:
      runtime_->spawn_service(std::move(task));
      break;
  }
  return true;
}

}  // namespace app::commands
