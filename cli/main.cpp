// kestrelon: the command-line tool.
#include <string>
#include <vector>

#include "cli/cmd/entry.h"

int main(int argc, char** argv) {
  return tool::cmd::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
