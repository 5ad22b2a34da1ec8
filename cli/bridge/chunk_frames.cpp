#include "cli/bridge/chunk_frames.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/base64.h"

namespace tool::bridge {

namespace {

constexpr std::size_t kMaxPlainDigits = 18;  // always within a signed 64-bit integer

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Printable ASCII but the quote and the backslash: such a JSON text means exactly its
// bytes. The data text is a megabyte, so it is checked eight bytes to a step: each test
// below is non-zero exactly when some byte of the word fails it.
bool plain_text(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
  const auto plain_byte = [](char c) { return c >= 0x20 && c <= 0x7E && c != '\\'; };
  std::uint64_t bad = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    bad |= (word & kHighs) |                       // 0x80 and above
           ((word - 0x20 * kOnes) & ~word & kHighs) |  // below 0x20
           has_zero(word ^ (0x7F * kOnes)) | has_zero(word ^ ('\\' * kOnes));
  }
  return bad == 0 && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), plain_byte);
}

// Walks one message; every step fails (none) on anything outside the plain shape.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool eat(char wanted) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != wanted) return false;
    ++at_;
    return true;
  }

  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }

  std::optional<std::string_view> text() {
    if (!eat('"')) return std::nullopt;
    const auto close = text_.find('"', at_);
    if (close == std::string_view::npos) return std::nullopt;
    const auto inside = text_.substr(at_, close - at_);
    if (!plain_text(inside)) return std::nullopt;
    at_ = close + 1;
    return inside;
  }

  std::optional<std::int64_t> integer() {
    skip_space();
    const auto start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits_from = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    const auto digits = at_ - digits_from;
    if (digits == 0 || digits > kMaxPlainDigits) return std::nullopt;
    if (digits > 1 && text_[digits_from] == '0') return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text_.data() + start, text_.data() + at_, value);
    return value;
  }

  std::optional<bool> boolean() {
    skip_space();
    if (text_.substr(at_).starts_with("true")) {
      at_ += 4;
      return true;
    }
    if (text_.substr(at_).starts_with("false")) {
      at_ += 5;
      return false;
    }
    return std::nullopt;
  }

 private:
  void skip_space() {
    while (at_ < text_.size() && json_space(text_[at_])) ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<WriteChunk> read_write_chunk(std::string_view message) {
  Scanner scan(message);
  if (!scan.eat('{')) return std::nullopt;
  WriteChunk chunk;
  bool seen_type = false, seen_id = false, seen_seq = false, seen_data = false, seen_eof = false;
  const auto first_time = [](bool& seen) { return !std::exchange(seen, true); };
  do {
    const auto key = scan.text();
    if (!key || !scan.eat(':')) return std::nullopt;
    if (*key == "type" && first_time(seen_type)) {
      const auto type = scan.text();
      if (!type || *type != "write_chunk") return std::nullopt;
    } else if (*key == "id" && first_time(seen_id)) {
      const auto id = scan.text();
      if (!id) return std::nullopt;
      chunk.id = *id;
    } else if (*key == "seq" && first_time(seen_seq)) {
      const auto seq = scan.integer();
      if (!seq) return std::nullopt;
      chunk.seq = *seq;
    } else if (*key == "data" && first_time(seen_data)) {
      const auto data = scan.text();
      if (!data) return std::nullopt;
      chunk.data = *data;
    } else if (*key == "eof" && first_time(seen_eof)) {
      const auto eof = scan.boolean();
      if (!eof) return std::nullopt;
      chunk.eof = *eof;
    } else {
      // Any other key, or one said twice, is for the general reader to judge.
      return std::nullopt;
    }
  } while (scan.eat(','));
  if (!scan.eat('}') || !scan.at_end() || !seen_type) return std::nullopt;
  return chunk;
}

ChunkFrameWriter::ChunkFrameWriter(Kind kind, std::string_view id) : kind_(kind) {
  // The id is escaped by the general writer, so it reads exactly as in every other frame.
  const auto quoted_id =
      nlohmann::json(std::string(id)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  head_ = kind == Kind::file_chunk ? R"({"type":"file_chunk","id":)" : R"({"type":"upload_chunk","id":)";
  head_ += quoted_id;
}

std::string_view ChunkFrameWriter::frame(std::int64_t seq, std::string_view bytes, bool eof) {
  const bool file_chunk = kind_ == Kind::file_chunk;
  text_.assign(head_);
  if (file_chunk || seq != 0) {
    text_ += R"(,"seq":)";
    text_ += std::to_string(seq);
  }
  if (!bytes.empty()) {
    text_ += R"(,"data":")";
    base::base64::encode_append(bytes, text_);
    text_ += '"';
  }
  if (file_chunk) {
    text_ += eof ? R"(,"eof":true)" : R"(,"eof":false)";
  } else if (eof) {
    text_ += R"(,"eof":true)";
  }
  text_ += '}';
  return text_;
}

}  // namespace tool::bridge
