/*
 * Turns the messages between wrapper and launcher into bytes and back. A call is a fixed binary
 * record, a request is three bytes, and an answer is text that starts with a mark for held or
 * refused. The decoders check marks, lengths and bounds themselves, so a malformed message ends as
 * none or an error and not as a half-filled value.
 */
#include "cli/shell/confinement/repository_hold_wire.h"

#include <charconv>
#include <cstring>

namespace tool::shell {

namespace {

constexpr std::string_view kCallMark = "KGH1";
constexpr char kRequestMark = 'R';
constexpr std::string_view kHeldMark = "ok\n";
constexpr std::string_view kRefusedMark = "no\n";

// Takes a number off the front of the text and leaves what follows: "42 7" gives 42 and leaves "
// 7". On failure the text is unchanged.
template <typename Number>
bool read_number(std::string_view& text, Number& into) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), into);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

}  // namespace

std::string encode_hold_call(const HoldCall& call) {
  std::string record(kCallMark);
  // Four bytes of mark and two 4-byte numbers make the 12 of kHoldCallSize. They are in the
  // machine's own byte order, as both sides run on the same one.
  const std::int32_t numbers[] = {call.pid, call.fd};
  record.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
  return record;
}

std::optional<HoldCall> decode_hold_call(std::string_view record) {
  if (record.size() != kHoldCallSize || !record.starts_with(kCallMark)) return std::nullopt;
  std::int32_t numbers[2];
  std::memcpy(numbers, record.data() + kCallMark.size(), sizeof numbers);
  // Descriptor 0 is a valid number, process 0 is not.
  if (numbers[0] <= 0 || numbers[1] < 0) return std::nullopt;
  return HoldCall{.pid = numbers[0], .fd = numbers[1]};
}

std::string encode_hold_request(const HoldRequest& request) {
  // The counts are raw bytes, not digits: two folders and one file give 'R', 2, 1.
  return {kRequestMark, static_cast<char>(request.pinned), static_cast<char>(request.files)};
}

std::expected<HoldRequest, std::string> decode_hold_request(std::string_view message) {
  if (message.size() != 3 || message[0] != kRequestMark) return std::unexpected("not a request to hold a repository");
  // Through an unsigned byte, so that a value such as 200 is seen as too large where char is
  // signed, and not as negative.
  const HoldRequest request{.pinned = static_cast<std::uint8_t>(message[1]), .files = static_cast<std::uint8_t>(message[2])};
  if (request.pinned > kMostPinnedFolders || request.files == 0 || request.files > kMostHeldFiles) {
    return std::unexpected("a request to hold a repository names too many or too few folders or files");
  }
  return request;
}

std::string encode_hold_answer(const HoldAnswer& answer) {
  if (!answer) return std::string(kRefusedMark) + answer.error();
  std::string text(kHeldMark);
  // One line for each copy in the order given: device 42 and inode 7 make "42 7", ended by a
  // newline.
  for (const auto& copy : *answer) text += std::to_string(copy.device) + " " + std::to_string(copy.inode) + "\n";
  return text;
}

std::expected<HoldAnswer, std::string> decode_hold_answer(std::string_view message) {
  // A refusal is an answer that was read well, so it goes into the inner error with the launcher's
  // reason.
  if (message.starts_with(kRefusedMark)) return HoldAnswer(std::unexpect, std::string(message.substr(kRefusedMark.size())));
  if (!message.starts_with(kHeldMark)) return std::unexpected("the launcher's answer is not one");
  message.remove_prefix(kHeldMark.size());
  std::vector<FileIdentity> copies;
  while (!message.empty()) {
    const auto end = message.find('\n');
    if (end == std::string_view::npos) return std::unexpected("the launcher's answer is cut short");
    auto line = message.substr(0, end);
    message.remove_prefix(end + 1);
    FileIdentity copy;
    if (!read_number(line, copy.device) || !line.starts_with(' ')) return std::unexpected("the launcher's answer has a line that is not one");
    line.remove_prefix(1);
    // Nothing may follow the inode: a line "42 7 9" spoils the whole answer.
    if (!read_number(line, copy.inode) || !line.empty()) return std::unexpected("the launcher's answer has a line that is not one");
    copies.push_back(copy);
  }
  return HoldAnswer(std::move(copies));
}

}  // namespace tool::shell
