// Events of the application as a whole, seen by the run-event handler on the main thread.
#pragma once

#include <optional>
#include <variant>

namespace platform {

// Asked to quit: by request_exit (code given) or because the last window went (no code).
struct ExitRequested {
  std::optional<int> code;
  bool prevent = false;  // set to keep running
};
// The loop is about to end with this code; nothing can stop it now.
struct Exit {
  int code = 0;
};
// The program was started again while running (no deep link given).
struct Reopened {};

using RunEvent = std::variant<ExitRequested, Exit, Reopened>;

}  // namespace platform
