#pragma once

namespace app::log {

// Installs the application's JSON-line log on standard output, once per process.
void init();

}  // namespace app::log
