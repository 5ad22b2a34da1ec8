// What an exec answer keeps of one output stream while the command runs: its first
// bytes up to the byte cap, its last few kilobytes (where the wrapper's working-folder
// line is), its length and its count of line feeds. The bytes between are read and
// dropped, so a command that prints without end costs no more memory than the cap.
// The wrapper's line is the final folder between two markers, then a line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tool::handler {

// The most of a stream an answer keeps, whatever cap the frame asks for.
inline constexpr std::int64_t kMaxKeptOutput = 8 * 1024 * 1024;
// What the wrapper prints before the shell's final working folder.
inline constexpr std::string_view kCwdMarker = "\x1e__kr_cwd__\x1e";
// How far from the end of standard output the wrapper's line is looked for.
inline constexpr std::size_t kMarkerWindow = 8192;

struct Capped {
  std::string text;
  std::int64_t lines = 0;  // of the whole stream
  bool truncated = false;
};

struct SplitOutput {
  std::string dir;  // the wrapper's, or the fallback when its line is not there
  Capped output;    // the command's own output: all of it but the wrapper's line
};

class KeptOutput {
 public:
  // `byte_cap` (at most kMaxKeptOutput is kept) and `window` are positive.
  explicit KeptOutput(std::int64_t byte_cap, std::size_t window = kMarkerWindow);

  void append(std::string_view piece);

  // What is held now: never more than the cap and about twice the window.
  std::size_t kept_bytes() const { return head_.size() + last_.size(); }

  // The first `line_cap` lines (without the line feed after the last one), then no more
  // than the byte cap, even inside a character.
  Capped capped(std::int64_t line_cap) const;
  // Standard output with the wrapper's working-folder line cut out, then capped: the
  // last line in the window decides, so one further from the end is the command's own.
  SplitOutput split_cwd(std::string_view fallback, std::int64_t line_cap) &&;

 private:
  // The byte at `at`, when it is still held.
  std::optional<char> byte_at(std::uint64_t at) const;
  // Takes out the bytes from `from` up to `to`, which lie in the window.
  void cut(std::uint64_t from, std::uint64_t to);

  std::size_t cap_;
  std::size_t window_;
  std::string head_;  // the first bytes, up to the cap
  std::string last_;  // the last bytes: the window and a few before it, at most as many again
  std::uint64_t size_ = 0;
  std::uint64_t newlines_ = 0;
};

}  // namespace tool::handler
