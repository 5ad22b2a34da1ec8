/*
 * Turns the user's read and write allow-lists into text and back, and edits them one path at a
 * time. Both edits resolve the user's text first, then load the lists, change them in memory and
 * save only when something changed. An error in any step before the save returns at once, so the
 * file then stays as it was.
 */
#include "cli/shell/file_gate/file_policy_file.h"

#include <algorithm>
#include <array>

#include "base/go_format.h"
#include "base/trim.h"
#include "cli/config/paths.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

// The order counts: parse_file_policy takes the first list as read_allow and the second as
// write_allow, so swapping the keys would turn read grants into write grants.
constexpr std::array<std::string_view, 2> kFilePolicyKeys{"read_allow", "write_allow"};

}  // namespace

std::expected<FilePolicyData, std::string> parse_file_policy(std::string_view yaml) {
  auto lists = parse_text_lists(yaml, kFilePolicyKeys);
  if (!lists) return std::unexpected(lists.error());
  return FilePolicyData{std::move((*lists)[0]), std::move((*lists)[1])};
}

std::string format_file_policy(const FilePolicyData& data) {
  const std::array<NamedList, 2> lists{NamedList{"read_allow", &data.read_allow},
                                       NamedList{"write_allow", &data.write_allow}};
  return format_text_lists(lists);
}

std::expected<FilePolicyData, PolicyFileError> load_file_policy_file(const std::filesystem::path& path) {
  auto bytes = read_policy_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return FilePolicyData{};
  auto data = parse_file_policy(**bytes);
  // The parser sees only the text, so the path is put in front here to tell the user which file is
  // at fault.
  if (!data) return std::unexpected(PolicyFileError{PolicyFileError::Kind::parse, path.native() + ": " + data.error()});
  return std::move(*data);
}

std::expected<void, PolicyFileError> save_file_policy_file(const std::filesystem::path& path,
                                                           const FilePolicyData& data) {
  return write_policy_bytes(path, format_file_policy(data));
}

std::expected<std::string, PolicyFileError> resolve_user_path(std::string_view text) {
  const std::string expanded = expand_user_entry(base::trim(text), config::home_dir_text(), process_environment());
  // An entry such as "$NAME" with NAME unset expands to nothing; absolute_clean would turn that
  // into the working folder and so list the whole folder.
  if (expanded.empty()) return std::unexpected(PolicyFileError{PolicyFileError::Kind::invalid_argument, "path cannot be empty"});
  // realpath takes a C string and would stop at the NUL, so the path resolved would not be the one
  // stored.
  if (expanded.find('\0') != std::string::npos) {
    return std::unexpected(PolicyFileError{PolicyFileError::Kind::invalid_argument, "path holds a NUL byte"});
  }
  auto absolute = absolute_clean(expanded);
  if (!absolute) return std::unexpected(PolicyFileError{PolicyFileError::Kind::invalid_argument, absolute.error()});
  return resolve_links(*absolute);
}

std::expected<FileAddResult, PolicyFileError> add_file_path(const std::filesystem::path& path, std::string_view text,
                                                            bool read, bool write, const ProtectedPaths& protect) {
  auto resolved = resolve_user_path(text);
  if (!resolved) return std::unexpected(resolved.error());
  // Checked on the resolved path, so a link into a protected place is caught too. If both accesses
  // are asked for and one is refused, neither is added: a kept place such as ~/.bashrc can be
  // listed for reading alone.
  if ((read && !protect.reason(*resolved, FileAccess::read).empty()) ||
      (write && !protect.reason(*resolved, FileAccess::write).empty())) {
    return std::unexpected(PolicyFileError{PolicyFileError::Kind::invalid_argument,
                                           base::go::quote(*resolved) +
                                               " is a built-in protected path and cannot be allow-listed"});
  }
  auto data = load_file_policy_file(path);
  if (!data) return std::unexpected(data.error());
  FileAddResult result{*resolved, false};
  // The pointers lead into the loaded data, so push_back changes what is saved below. A path
  // already listed for reading but newly wanted for writing is added to the second list only.
  for (auto [wanted, list] : {std::pair{read, &data->read_allow}, std::pair{write, &data->write_allow}}) {
    if (!wanted || std::find(list->begin(), list->end(), *resolved) != list->end()) continue;
    list->push_back(*resolved);
    result.changed = true;
  }
  if (!result.changed) return result;
  if (auto saved = save_file_policy_file(path, *data); !saved) return std::unexpected(saved.error());
  return result;
}

std::expected<bool, PolicyFileError> remove_file_path(const std::filesystem::path& path, std::string_view text) {
  auto resolved = resolve_user_path(text);
  if (!resolved) return std::unexpected(resolved.error());
  auto data = load_file_policy_file(path);
  if (!data) return std::unexpected(data.error());
  // Compares exact text, so the user's text must resolve to the entry as stored. The sum counts
  // duplicates and runs both erasures.
  const auto removed = std::erase(data->read_allow, *resolved) + std::erase(data->write_allow, *resolved);
  if (removed == 0) return false;
  if (auto saved = save_file_policy_file(path, *data); !saved) return std::unexpected(saved.error());
  return true;
}

}  // namespace tool::shell
