/*
 * Finds the policy folder and moves whole policy files between disk and the YAML tree.
 * read_document checks the file's kind and size before it loads and parses it, and text_lists then
 * picks the wanted lists out of the tree; format_text_lists builds text that write_policy can put
 * in place atomically. A failed read has to reach the caller as an error and not as an empty
 * document, or the next change would write over rules nobody saw.
 */
#include "app/policy/policy_file.h"

#include <cstdlib>
#include <fstream>

#include "base/atomic_file.h"
#include "base/home_dir.h"
#include "base/utf8.h"

namespace app::policy {
namespace {

// Far beyond any hand-kept list; a larger file is not a policy file.
constexpr std::uintmax_t kMostPolicyBytes = 4 * 1024 * 1024;

std::filesystem::path home_or_dot() { return base::home_dir().value_or("."); }

}  // namespace

std::filesystem::path config_root() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config != '\0' && base::utf8::is_valid(config)) {
    return std::filesystem::path(config) / "kestrelon";
  }
  return home_or_dot() / ".config" / "kestrelon";
}

std::expected<yaml::Node, std::string> read_document(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (error || !std::filesystem::exists(status)) {
    // Only a missing file passes for an empty document; another failure, such as a denied folder,
    // is reported.
    if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(file.string() + ": " + error.message());
    return yaml::Node{};
  }
  // Comes before the open, as opening a pipe could block until something writes to it.
  if (!std::filesystem::is_regular_file(status)) return std::unexpected(file.string() + ": not a regular file");
  const auto size = std::filesystem::file_size(file, error);
  if (error) return std::unexpected(file.string() + ": " + error.message());
  // Checked before the buffer is allocated, since the buffer takes its length from the file.
  if (size > kMostPolicyBytes) return std::unexpected(file.string() + ": too large for a policy file");
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(file.string() + ": cannot be opened");
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  // A file that shrank since file_size would otherwise end in zero bytes.
  text.resize(static_cast<std::size_t>(in.gcount()));
  auto document = yaml::parse(text);
  if (!document) return std::unexpected(file.string() + ": " + document.error());
  return std::move(*document);
}

std::expected<std::vector<std::vector<std::string>>, std::string> text_lists(const yaml::Node& document,
                                                                              std::span<const std::string_view> keys) {
  // One slot for each key from the start, so an absent key still leaves its empty list.
  std::vector<std::vector<std::string>> lists(keys.size());
  if (document.kind == yaml::Node::Kind::null) return lists;
  if (document.kind != yaml::Node::Kind::mapping) return std::unexpected("the top level is not a mapping");
  std::vector<bool> seen(keys.size(), false);
  for (const auto& [key, value] : document.members) {
    const auto known = std::ranges::find(keys, key);
    if (known == keys.end()) continue;
    // The position in `keys` picks the slot: with keys {a, b}, the list under `b` goes to lists[1]
    // wherever it stands in the file.
    const auto index = static_cast<std::size_t>(known - keys.begin());
    if (seen[index]) return std::unexpected("key `" + key + "` given twice");
    seen[index] = true;
    if (value.kind == yaml::Node::Kind::null) continue;
    if (value.kind != yaml::Node::Kind::sequence) return std::unexpected("`" + key + "` is not a list");
    for (const auto& item : value.items) {
      if (item.kind != yaml::Node::Kind::scalar) return std::unexpected("`" + key + "` holds an item that is not a text");
      lists[index].push_back(item.text);
    }
  }
  return lists;
}

std::string format_text_lists(std::span<const NamedList> lists) {
  std::string out;
  for (const auto& [key, list] : lists) {
    // text_lists reads a missing key as an empty list, so nothing is lost.
    if (list->empty()) continue;
    out += std::string(key) + ":\n";
    for (const auto& item : *list) out += "- " + yaml::scalar(item, 0) + "\n";
  }
  return out.empty() ? "{}\n" : out;
}

std::expected<void, tool::CliError> write_policy(const std::filesystem::path& file, std::string_view text) {
  auto written = base::write_file_atomic(file, text, 0600, base::AtomicWriteOptions{.create_parents_mode = 0700});
  if (!written) return std::unexpected(tool::CliError::spawn(written.error().message));
  return {};
}

tool::CliError unreadable_refusal(const std::string& reason) {
  return tool::CliError::parse("cannot change a policy file that cannot be read (" + reason +
                              "); fix or remove it first");
}

}  // namespace app::policy
