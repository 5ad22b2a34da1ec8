// Uploads and downloads may run for minutes; quitting must not wait for them. Each one
// watches the application's transfer stop, which the exit raises.
#pragma once

#include <stop_token>

#include "platform/platform.h"

namespace app::workspace {

// The stop to hand a transfer (one that never fires when there is no application state).
std::stop_token transfer_stop(platform::App& app);

// Ends every running transfer and any started later.
void stop_transfers(platform::App& app);

}  // namespace app::workspace
