// The smallest stand-in for a build of the tool: a static x86-64 ELF program of a few
// hundred bytes that prints one line and exits with a chosen status. The updater
// checks, probes and installs it like the real thing.
#pragma once

#include <string>
#include <string_view>

namespace tool::testing {

// Prints `output` on standard output, whatever its arguments, and exits with `status`.
std::string tiny_build(std::string_view output, int status = 0);

}  // namespace tool::testing
