// A stand-in for the daemon's end of the control socket: listens at a path, takes one
// connection, reads the request to its end and answers scripted bytes (or nothing,
// holding the connection open until it is destroyed).
#pragma once

#include <filesystem>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace test_support {

class SocketPeer {
 public:
  // `answer` none: never answers. `backlog` 0 with `accept` false leaves connections
  // queued, as a daemon that stopped accepting does.
  SocketPeer(const std::filesystem::path& path, std::optional<std::string> answer, bool accept = true,
             int backlog = 16);
  ~SocketPeer();
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  // What the client sent; waits until the connection is done. Empty when none came.
  std::string request();

 private:
  void serve(std::optional<std::string> answer);

  base::UniqueFd listener_;
  std::binary_semaphore release_{0};
  std::string request_;
  std::thread thread_;
};

}  // namespace test_support
