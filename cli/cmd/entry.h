// The program's entry: parse, run, and turn the outcome into output and exit status.
#pragma once

#include <string>
#include <vector>

namespace tool::cmd {

// Runs the command line `words` (the arguments after the program name). Help and the
// version print on standard output and answer 0; any failure prints the one line
// "error: <message>" on standard error and answers 1.
int run_program(const std::vector<std::string>& words);

}  // namespace tool::cmd
