// kestrelon-app: the desktop application. Start-up grows as its subsystems are built.
#include <cstdio>
#include <string_view>

#include "app/shell/logging.h"
#include "base/log.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("kestrelon-app %s\n", KESTRELON_VERSION);
    return 0;
  }
  app::log::init();
  base::log::info("kestrelon_app_lib", "kestrelon app core starting", {{"action", "app_start"}});
  return 0;
}
