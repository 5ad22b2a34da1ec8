// kestrelon: the command-line tool. Its command tree grows as its commands are built.
#include <cstdio>
#include <string_view>

#include "cli/build_version.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "-v")) {
    std::printf("kestrelon version %s\n", tool::build_version().data());
    return 0;
  }
  std::fprintf(stderr, "error: no command is built yet; try --version\n");
  return 1;
}
