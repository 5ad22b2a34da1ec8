// What the git wrapper and the launcher say to each other so that a repository's
// configuration files keep, while git runs, the very bytes the wrapper judges: the
// launcher (the one process in the command namespace with the right to mount) puts a
// read-only copy of each file over the file itself, where no command can rename,
// remove or replace it, and pins the folders on the way to them each over itself, so
// that none can be renamed, removed or replaced either and their paths keep leading to
// the held files, until the wrapper asks for them back (once git has ended), or its side
// of the conversation is closed.
//
// The wrapper makes a socket pair and names its other end to the launcher in a call
// written to the launcher's request pipe; the launcher takes that descriptor from the
// wrapper (the pipe carries none) and hears the request on it: the folders and the
// files to hold, as descriptors.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

// The launcher's own small read-only file system, which holds the pipe calls come by.
inline constexpr std::string_view kHoldPlaces = "/tmp/.kestrelon-git/held";
inline constexpr std::string_view kHoldRequests = "/tmp/.kestrelon-git/held/requests";
// The device number, in decimal, of the file system every held copy lies on: a file
// found there is a copy held over one of the agent's own, which it could have written.
inline constexpr std::string_view kHeldCopiesDevice = "/tmp/.kestrelon-git/held/copies";
// The largest configuration file held.
inline constexpr std::size_t kMostHeldBytes = 1 << 20;

// One call on the request pipe: a fixed-size record, so that writers never interleave.
struct HoldCall {
  pid_t pid = 0;
  int fd = -1;  // the socket's end, as a number in `pid`
};
inline constexpr std::size_t kHoldCallSize = 12;
std::string encode_hold_call(const HoldCall& call);
// None for a record that is not one.
std::optional<HoldCall> decode_hold_call(std::string_view record);

// The request's words: how many of its descriptors are folders to pin (the first ones,
// the innermost first), how many files to hold (the last).
struct HoldRequest {
  std::uint8_t pinned = 0;
  std::uint8_t files = 0;
};
inline constexpr std::size_t kMostPinnedFolders = 32;
inline constexpr std::size_t kMostHeldFiles = 2;
inline constexpr std::size_t kMostHoldDescriptors = kMostPinnedFolders + kMostHeldFiles;
std::string encode_hold_request(const HoldRequest& request);
std::expected<HoldRequest, std::string> decode_hold_request(std::string_view message);

// A held file's copy, as stat names it: the file that is there now where the copy holds.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the launcher answers: each file's copy, in the request's order; or why it
// could not hold them.
using HoldAnswer = std::expected<std::vector<FileIdentity>, std::string>;

// What the wrapper sends once git has ended, and the launcher's word back once all it
// held is let go.
inline constexpr char kReleaseWord = 'X';
inline constexpr char kReleasedWord = 'x';

std::string encode_hold_answer(const HoldAnswer& answer);
// The outer error: the answer could not be read; the inner: what the launcher refused.
std::expected<HoldAnswer, std::string> decode_hold_answer(std::string_view message);

}  // namespace tool::shell
