// A program the user works with directly (an editor, tail): it shares the tool's
// terminal, standard input, output and error, and the tool waits for it.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace tool::cmd {

// Fails with "<program>: <start error>" or "<program>: exit status N" / "signal: …".
std::expected<void, std::string> run_attached(const std::string& program, const std::vector<std::string>& args);

}  // namespace tool::cmd
