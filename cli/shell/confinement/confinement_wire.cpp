/*
 * Turns requests and ends into flat byte strings and back. Both directions share one layer: a
 * message is a list of words, each preceded by its length, and numbers travel as decimal text
 * inside such words. Meaning comes from a word's position alone, so an encoder and its decoder
 * must change together. The decoders check word counts, numbers and markers and answer with an
 * error text instead of a half-filled value. Framing is a separate outer layer: the sender wraps
 * an encoded message with framed, and the receiver gathers bytes until unframed yields the message
 * to decode.
 */
#include "cli/shell/confinement/confinement_wire.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tool::shell {

namespace {

using Words = std::vector<std::string>;

constexpr std::size_t kLengthBytes = 8;

// The bytes go out in the machine's own order, which works because both ends run on the same
// machine.
void append_length(std::string& out, std::uint64_t length) {
  char bytes[kLengthBytes];
  std::memcpy(bytes, &length, kLengthBytes);
  out.append(bytes, kLengthBytes);
}

// Reads eight bytes unchecked: the caller must have made sure that they are there. The copy avoids
// an unaligned read.
std::uint64_t length_at(std::string_view bytes) {
  std::uint64_t length = 0;
  std::memcpy(&length, bytes.data(), kLengthBytes);
  return length;
}

// The word "ls" takes ten bytes: eight holding the length 2, then the two letters. An empty word
// is just its eight length bytes, so it keeps its place in the list.
std::string encode_words(const Words& words) {
  std::string out;
  for (const auto& word : words) {
    append_length(out, word.size());
    out += word;
  }
  return out;
}

std::expected<Words, std::string> decode_words(std::string_view message) {
  Words words;
  while (!message.empty()) {
    if (message.size() < kLengthBytes) return std::unexpected("a word's length is cut short");
    const auto length = length_at(message);
    message.remove_prefix(kLengthBytes);
    // Has to come before substr, which would quietly shorten a word that runs past the end.
    if (length > message.size()) return std::unexpected("a word is cut short");
    words.emplace_back(message.substr(0, length));
    message.remove_prefix(length);
  }
  return words;
}

std::string number_word(std::int64_t value) { return std::to_string(value); }

// The whole word must be one number in range: "12x", an empty word and a value too large for 64
// bits are all refused.
std::expected<std::int64_t, std::string> word_number(const std::string& word) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::unexpected("not a number: " + word);
  return value;
}

std::string milliseconds_word(const std::optional<std::chrono::milliseconds>& value) {
  return value ? number_word(value->count()) : std::string();
}

// Request words: program, working folder ("" for none; a folder is never named by the
// empty text), time limit in ms ("" for none), kill grace in ms, "ahead" or "", how many
// names follow to take out of the environment, those names, then the arguments.
constexpr std::size_t kRequestFixedWords = 6;
constexpr std::string_view kAhead = "ahead";

// End words: "ended", exit code, signal, timed out, stopped; or "failed", step, error
// number, message.
constexpr std::string_view kEnded = "ended";
constexpr std::string_view kFailed = "failed";

}  // namespace

std::string encode_request(const LaunchRequest& request) {
  const auto& command = request.command;
  Words words{command.program, command.working_dir ? command.working_dir->native() : std::string(),
              milliseconds_word(request.limits.time_limit), number_word(request.limits.kill_grace.count()),
              request.ahead ? std::string(kAhead) : std::string(),
              number_word(static_cast<std::int64_t>(command.unset_env.size()))};
  // The count written just before these names is what lets the decoder tell where they stop and
  // the arguments begin.
  words.insert(words.end(), command.unset_env.begin(), command.unset_env.end());
  words.insert(words.end(), command.args.begin(), command.args.end());
  return encode_words(words);
}

std::expected<LaunchRequest, std::string> decode_request(std::string_view message) {
  auto words = decode_words(message);
  if (!words) return std::unexpected(words.error());
  if (words->size() < kRequestFixedWords) return std::unexpected("a request needs at least six words");
  LaunchRequest request;
  request.command.program = (*words)[0];
  if (!(*words)[1].empty()) request.command.working_dir = (*words)[1];
  if (!(*words)[2].empty()) {
    auto limit = word_number((*words)[2]);
    if (!limit) return std::unexpected(limit.error());
    request.limits.time_limit = std::chrono::milliseconds(*limit);
  }
  auto kill_grace = word_number((*words)[3]);
  if (!kill_grace) return std::unexpected(kill_grace.error());
  request.limits.kill_grace = std::chrono::milliseconds(*kill_grace);
  if (!(*words)[4].empty() && (*words)[4] != kAhead) return std::unexpected("not a way to start: " + (*words)[4]);
  request.ahead = !(*words)[4].empty();
  auto unset_count = word_number((*words)[5]);
  if (!unset_count) return std::unexpected(unset_count.error());
  // With two names, names_end is 6 + 2 = 8: words 6 and 7 are names, and arguments start at word
  // 8. A count of -1 would wrap round to 5 and pass the size test, hence the separate test of its
  // sign.
  const auto names_end = kRequestFixedWords + static_cast<std::size_t>(*unset_count);
  if (*unset_count < 0 || names_end > words->size()) return std::unexpected("fewer names to unset than announced");
  request.command.unset_env.assign(words->begin() + kRequestFixedWords, words->begin() + names_end);
  request.command.args.assign(words->begin() + names_end, words->end());
  return request;
}

std::string encode_end(const LaunchEnd& end) {
  if (!end) {
    const auto& error = end.error();
    // Only the error's number travels, not its category; decode_end rebuilds it in the generic
    // category.
    return encode_words({std::string(kFailed), number_word(static_cast<int>(error.step)),
                         number_word(error.code.value()), error.message});
  }
  return encode_words({std::string(kEnded), number_word(end->code), number_word(end->signal),
                       number_word(end->timed_out ? 1 : 0), number_word(end->stopped ? 1 : 0)});
}

std::expected<LaunchEnd, std::string> decode_end(std::string_view message) {
  auto words = decode_words(message);
  if (!words) return std::unexpected(words.error());
  const auto& w = *words;
  if (w.size() == 4 && w[0] == kFailed) {
    auto step = word_number(w[1]);
    auto code = word_number(w[2]);
    // The step is checked against the enumeration's range before it is cast.
    if (!step || !code || *step < 0 || *step > static_cast<int>(base::process::Step::wait)) {
      return std::unexpected("a failure needs a step and an error number");
    }
    // The outer result is a success whose value is itself an error: the message was read well, and
    // it says that the command failed.
    return LaunchEnd(std::unexpect,
                     base::process::Error{static_cast<base::process::Step>(*step),
                                          std::error_code(static_cast<int>(*code), std::generic_category()), w[3]});
  }
  if (w.size() != 5 || w[0] != kEnded) return std::unexpected("neither an end nor a failure");
  std::int64_t values[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = word_number(w[i + 1]);
    if (!value) return std::unexpected(value.error());
    values[i] = *value;
  }
  base::process::ExitStatus status;
  status.code = static_cast<int>(values[0]);
  status.signal = static_cast<int>(values[1]);
  status.timed_out = values[2] != 0;
  status.stopped = values[3] != 0;
  return LaunchEnd(status);
}

std::string framed(std::string_view message) {
  std::string out;
  out.reserve(kLengthBytes + message.size());
  append_length(out, message.size());
  out += message;
  return out;
}

// Call again with the longer buffer while it answers none. For a five-byte message, twelve
// received bytes are not enough (12 - 8 = 4) and thirteen are. The answer points into `received`,
// so it lasts only as long as that buffer, and bytes after the message are left out of it.
std::optional<std::string_view> unframed(std::string_view received) {
  if (received.size() < kLengthBytes) return std::nullopt;
  const auto length = length_at(received);
  // Subtracting on this side cannot go below zero after the check above, whereas adding eight to a
  // huge announced length could overflow.
  if (received.size() - kLengthBytes < length) return std::nullopt;
  return received.substr(kLengthBytes, length);
}

}  // namespace tool::shell
