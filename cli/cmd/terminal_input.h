// Questions the bot commands ask at an interactive terminal.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace tool::cmd {

// Standard input is a character device and TERM is set, not empty and not "dumb".
bool stdin_is_interactive();

// One line of standard input without its line end; none at the end of input.
std::expected<std::optional<std::string>, std::string> read_stdin_line();

}  // namespace tool::cmd
