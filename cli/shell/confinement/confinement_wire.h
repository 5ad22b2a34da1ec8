// What the daemon and the launcher inside the command namespace say to each other about
// one command, over a stream socket of that command's own: the request (program,
// arguments, working folder, the variables to take out of the environment, time limit
// and kill grace), then how it ended (its exit
// status, or why it could not start). The command's output does not pass here: it
// goes straight into the daemon's pipes. Each message is a list of byte strings, so a
// command travels exactly as it is, whatever bytes it holds.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.h"

namespace tool::shell {

struct LaunchRequest {
  base::process::Command command;  // program, args, working_dir and unset_env; the rest of the environment is the launcher's
  base::process::Limits limits;    // time limit and kill grace; the rest is the daemon's
  // A shell to start now and keep waiting for the request of the command that follows
  // on the same socket, whose script it may take (waiting_shell.h); limits unused.
  bool ahead = false;
};

std::string encode_request(const LaunchRequest& request);
std::expected<LaunchRequest, std::string> decode_request(std::string_view message);

using LaunchEnd = std::expected<base::process::ExitStatus, base::process::Error>;
std::string encode_end(const LaunchEnd& end);
std::expected<LaunchEnd, std::string> decode_end(std::string_view message);

// A message on the wire: its length as 8 bytes, then the message.
std::string framed(std::string_view message);
// The message once `received` holds all of it; none while more is to come.
std::optional<std::string_view> unframed(std::string_view received);

}  // namespace tool::shell
