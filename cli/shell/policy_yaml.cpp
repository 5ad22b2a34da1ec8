/*
 * Moves lists of texts between policy files and memory. Reading goes from a bounded read of the
 * raw bytes, through a check for control characters and the YAML parser, to one list per requested
 * key. Writing quotes each text so that the same reader accepts it, then replaces the file
 * atomically. Failures come back as values: yaml-cpp's exceptions are caught here and turned into
 * messages.
 */
#include "cli/shell/policy_yaml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "base/atomic_file.h"
#include "base/control_text.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace tool::shell {

namespace {

constexpr std::size_t kMaxPolicyFileBytes = 4 * 1024 * 1024;

PolicyFileError read_error(const std::filesystem::path& path, std::string reason) {
  return {PolicyFileError::Kind::read, fmt::format("read {}: {}", path.native(), reason)};
}

std::string_view node_kind(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Scalar:
      return "a text";
    case YAML::NodeType::Sequence:
      return "a list";
    case YAML::NodeType::Map:
      return "a mapping";
    default:
      return "nothing";
  }
}

// A null value counts as an empty list and a null item as an empty text, so "- " on its own yields
// "". Numbers and booleans are scalars too and are kept as written: 010 stays "010".
std::expected<std::vector<std::string>, std::string> text_list(std::string_view key, const YAML::Node& node) {
  std::vector<std::string> texts;
  if (node.IsNull()) return texts;
  if (!node.IsSequence()) return std::unexpected(fmt::format("\"{}\" must be a list of texts, not {}", key, node_kind(node)));
  for (const auto& item : node) {
    if (item.IsNull()) {
      texts.emplace_back();
    } else if (item.IsScalar()) {
      // The library reads the escapes \N and \_ as a bare byte, which is no UTF-8 text.
      if (!base::utf8::is_valid(item.Scalar())) {
        return std::unexpected(fmt::format("\"{}\" holds an escape read as no UTF-8 text", key));
      }
      texts.push_back(item.Scalar());
    } else {
      return std::unexpected(fmt::format("\"{}\" must be a list of texts; an item is {}", key, node_kind(item)));
    }
  }
  return texts;
}

}  // namespace

std::expected<std::optional<std::string>, PolicyFileError> read_policy_bytes(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO put in the file's place cannot hang the reader.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    // Only a missing file, or a link leading to none, is the empty result; any other failure to
    // open is an error, so callers can tell absent rules from unreadable ones.
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(read_error(path, std::strerror(errno)));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(read_error(path, std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(read_error(path, "not a regular file"));
  if (static_cast<std::size_t>(info.st_size) > kMaxPolicyFileBytes) {
    return std::unexpected(read_error(path, fmt::format("larger than {} bytes", kMaxPolicyFileBytes)));
  }
  std::string bytes;
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(read_error(path, std::strerror(errno)));
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Checked again while reading, because the file can grow after its size was taken. The text
    // can exceed the limit by at most one buffer before the read is given up.
    if (bytes.size() > kMaxPolicyFileBytes) {
      return std::unexpected(read_error(path, fmt::format("larger than {} bytes", kMaxPolicyFileBytes)));
    }
  }
  return std::optional<std::string>(std::move(bytes));
}

std::expected<std::vector<std::vector<std::string>>, std::string> parse_text_lists(
    std::string_view yaml, std::span<const std::string_view> keys) {
  // Sized before anything is parsed, so list k belongs to key k even when that key is absent.
  std::vector<std::vector<std::string>> lists(keys.size());
  if (const auto control = base::control_text::first_control_in_document(yaml)) {
    return std::unexpected(
        fmt::format("yaml: line {}: a control character ({}), which YAML does not allow", control->line, control->escaped));
  }
  YAML::Node root;
  try {
    root = YAML::Load(std::string(yaml));
  } catch (const YAML::Exception& error) {
    return std::unexpected(fmt::format("yaml: line {}, column {}: {}", error.mark.line + 1, error.mark.column + 1,
                                       error.msg));
  }
  if (!root.IsDefined() || root.IsNull()) return lists;
  if (!root.IsMap()) return std::unexpected(fmt::format("expected a mapping at the top, found {}", node_kind(root)));
  std::vector<bool> seen(keys.size(), false);
  try {
    for (const auto& entry : root) {
      if (!entry.first.IsScalar()) continue;
      const std::string& name = entry.first.Scalar();
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k] != name) continue;
        // A known key given twice is an error, since otherwise the later list would silently
        // replace the earlier one. Names that match no requested key are passed over, repeated or
        // not.
        if (seen[k]) return std::unexpected(fmt::format("duplicate key \"{}\"", name));
        seen[k] = true;
        auto texts = text_list(name, entry.second);
        if (!texts) return std::unexpected(texts.error());
        lists[k] = std::move(*texts);
      }
    }
  } catch (const YAML::Exception& error) {
    return std::unexpected(fmt::format("yaml: {}", error.msg));
  }
  return lists;
}

namespace {

// A text as a double-quoted scalar. JSON's quoting is YAML's, except that JSON leaves DEL
// and the C1 controls bare, which YAML (and this file's reader) take for no character.
std::string quoted_text(const std::string& text) {
  // With the `replace` handler, bytes that are not UTF-8 become U+FFFD instead of making the dump
  // throw; such a text does not reread as it was.
  const std::string json = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(json.size());
  for (std::size_t at = 0; at < json.size(); ++at) {
    const auto c = static_cast<unsigned char>(json[at]);
    const auto next = at + 1 < json.size() ? static_cast<unsigned char>(json[at + 1]) : 0;
    if (c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f)) {
      const unsigned char code = c == 0x7f ? c : next;
      // Steps over the second byte, which the escape already stands for.
      if (c == 0xc2) ++at;
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 0xf];
      continue;
    }
    out += json[at];
  }
  return out;
}

}  // namespace

// Keys are written bare, so they must be plain YAML words, and the list pointers must not be null.
// The lists keep the order given.
std::string format_text_lists(std::span<const NamedList> lists) {
  std::string out;
  for (const auto& [key, texts] : lists) {
    out += key;
    if (texts->empty()) {
      out += ": []\n";
      continue;
    }
    out += ":\n";
    for (const auto& text : *texts) {
      out += "  - ";
      out += quoted_text(text);
      out += '\n';
    }
  }
  return out;
}

std::expected<void, PolicyFileError> write_policy_bytes(const std::filesystem::path& path, std::string_view bytes) {
  auto written = base::write_file_atomic(path, bytes, 0600, {.create_parents_mode = 0700});
  if (!written) return std::unexpected(PolicyFileError{PolicyFileError::Kind::write, written.error().message});
  return {};
}

// Follows links, as opening the file does, so the time is that of the file actually read. Seconds
// and nanoseconds are joined in one number: 2 s and 5 ns give 2000000005.
std::optional<std::int64_t> modification_time(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace tool::shell
