/*
 * Keeps the lists of paths the agent may read and write, and refuses to add entries that match a
 * built-in protected list. add_path tests the entry with is_protected, loads the file strictly,
 * edits the lists in memory and saves both; remove_path does the same without the test. The view
 * uses the forgiving load and adds the protected lists and the transfer folder, which come from
 * the code and the home folder rather than from the file.
 */
#include "app/policy/file_policy.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "app/log_targets.h"
#include "app/policy/policy_file.h"
#include "base/ascii_case.h"
#include "base/home_dir.h"
#include "base/log.h"
#include "base/utf8.h"

namespace app::policy::file {
namespace {
// read takes the lists by position, 0 for reading and 1 for writing, so this order must match the
// one used there.
constexpr std::array<std::string_view, 2> kKeys = {"read_allow", "write_allow"};

std::expected<FileFile, std::string> read(const std::filesystem::path& file) {
  auto document = read_document(file);
  if (!document) return std::unexpected(document.error());
  auto lists = text_lists(*document, kKeys);
  if (!lists) return std::unexpected(file.string() + ": " + lists.error());
  return FileFile{std::move((*lists)[0]), std::move((*lists)[1])};
}

// The last component, trailing separators and a trailing "." ignored; none for a root
// or an entry ending in "..".
std::optional<std::string_view> last_component(std::string_view entry) {
  // Each pass shortens the entry, so the loop ends. "/home/u/.env/./" loses its last slash, then
  // its "." component, and the next pass answers ".env".
  while (true) {
    while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
    if (entry.empty()) return std::nullopt;
    const auto slash = entry.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
    if (last == "..") return std::nullopt;
    if (last != ".") return last;
    entry = slash == std::string_view::npos ? std::string_view() : entry.substr(0, slash);
  }
}

}  // namespace

// These must be written in lower case, because is_protected searches the lower-cased entry:
// "/etc/" is found in "/ETC/hosts". The leading slash ties a match to the start of a component.
const std::vector<std::string>& protected_fragments() {
  static const std::vector<std::string> fragments = {
      "/.ssh",         "/.aws/",         "/.gnupg/",         "/.config/kestrelon/identity.json",
      "/.config/kestrelon/bundle.json",  "/library/keychains/", "/library/launchagents/", "/library/launchdaemons/",
      "/.bashrc",      "/.zshrc",        "/.profile",        "/.bash_profile",
      "/.zprofile",    "/etc/",          "/system/",         "/private/etc/",
      "/.netrc",       "/.npmrc",        "/.pypirc",         "/.git/hooks/"};
  return fragments;
}

// Compared with the whole last component, not as a fragment: "/srv/app/.env" matches,
// "/srv/app/my.env" does not.
const std::vector<std::string>& protected_basenames() {
  static const std::vector<std::string> names = {".env", ".env.local", ".env.production", "id_rsa", "id_ed25519", "id_ecdsa"};
  return names;
}

bool is_protected(const std::string& entry) {
  const std::string lower = base::ascii_lower(entry);
  for (const auto& fragment : protected_fragments()) {
    if (lower.find(fragment) != std::string::npos) return true;
  }
  const auto last = last_component(entry);
  if (!last || !base::utf8::is_valid(*last)) return false;
  return std::ranges::find(protected_basenames(), *last) != protected_basenames().end();
}

// Without a home folder the text is "./kestrelon-transfer".
std::string transfer_dir() {
  return base::utf8::decode_lossy((base::home_dir().value_or(".") / "kestrelon-transfer").string());
}

platform::Json FilePolicyView::to_json() const {
  platform::Json out;
  out["read_allow"] = file.read_allow;
  out["write_allow"] = file.write_allow;
  out["transfer_dir"] = transfer_dir;
  out["protected_fragments"] = protected_fragments();
  out["protected_basenames"] = protected_basenames();
  return out;
}

// For display only: a failed read looks the same as an empty file, so changes must start from
// load_for_change.
FileFile load(const std::filesystem::path& file) { return read(file).value_or(FileFile{}); }

// Passes a read failure on as a refusal, so that a later save cannot overwrite a file whose
// content was never understood.
std::expected<FileFile, tool::CliError> load_for_change(const std::filesystem::path& file) {
  auto content = read(file);
  if (!content) return std::unexpected(unreadable_refusal(content.error()));
  return std::move(*content);
}

std::expected<void, tool::CliError> save(const std::filesystem::path& file, const FileFile& content) {
  const std::array<NamedList, 2> lists = {NamedList{"read_allow", &content.read_allow},
                                          NamedList{"write_allow", &content.write_allow}};
  // A failed write returns before the log line, so "ok" is logged only once write_policy has
  // succeeded.
  if (auto written = write_policy(file, format_text_lists(lists)); !written) return written;
  base::log::info(log_targets::kPolicy, "", {{"action", "file_policy_write"}, {"outcome", "ok"}});
  return {};
}

FilePolicyView view(const std::filesystem::path& file) { return FilePolicyView{load(file), transfer_dir()}; }

std::expected<void, tool::CliError> add_path(const std::filesystem::path& file, const std::string& entry, bool read,
                                            bool write) {
  if (is_protected(entry)) {
    return std::unexpected(tool::CliError::parse("'" + entry + "' is a built-in protected path and cannot be allow-listed"));
  }
  auto content = load_for_change(file);
  if (!content) return std::unexpected(content.error());
  // Each list is tested on its own, so a path that is already readable can gain writing without a
  // second read entry. With both flags false the lists stay as they are and the file is still
  // written.
  if (read && std::ranges::find(content->read_allow, entry) == content->read_allow.end()) content->read_allow.push_back(entry);
  if (write && std::ranges::find(content->write_allow, entry) == content->write_allow.end()) {
    content->write_allow.push_back(entry);
  }
  return save(file, *content);
}

// There is no is_protected test here, so a protected entry that is already in the file can be
// taken out. The flags of add_path have no counterpart: an entry leaves both lists at once.
std::expected<void, tool::CliError> remove_path(const std::filesystem::path& file, const std::string& entry) {
  auto content = load_for_change(file);
  if (!content) return std::unexpected(content.error());
  std::erase(content->read_allow, entry);
  std::erase(content->write_allow, entry);
  return save(file, *content);
}

}  // namespace app::policy::file
