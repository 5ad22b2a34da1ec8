// One-shot clients of the gateway that move single files between this machine and the
// agent workspace's uploads folder: push one up, list the folder, pull one down. Each
// opens its own connection, says hello, makes one request and closes.
#pragma once

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/transfer/transfer_replies.h"

namespace tool::transfer {

// Prints "  ✓ pushed N bytes → PATH on your agent" on success.
std::expected<void, std::string> push_file(std::stop_token stop, const std::string& local, const std::string& as);
// Sorted by path.
std::expected<std::vector<RemoteFile>, std::string> list_remote(std::stop_token stop);
// The file reaches `local` only whole, by a rename; prints "  ✓ pulled N bytes → PATH".
std::expected<void, std::string> pull_file(std::stop_token stop, const std::string& remote, const std::string& local);

}  // namespace tool::transfer
