#include "cli/shell/file_gate/file_policy.h"

#include <sys/stat.h>

#include <mutex>

#include "base/trim.h"
#include "cli/config/paths.h"
#include "cli/shell/file_gate/path_glob.h"
#include "cli/shell/file_gate/path_resolve.h"
#include "cli/shell/policy_reload.h"
#include "cli/shell/file_gate/repository_config.h"
#include "cli/shell/file_gate/writable_folders.h"

namespace tool::shell {

namespace {

std::vector<std::string> clean_globs(const std::vector<std::string>& entries) {
  std::vector<std::string> cleaned;
  const auto home = config::home_dir_text();
  const auto env = process_environment();
  for (const auto& entry : entries) {
    std::string expanded = expand_user_entry(base::trim(entry), home, env);
    if (expanded.empty()) continue;
    auto absolute = absolute_clean(expanded);
    cleaned.push_back(absolute ? std::move(*absolute) : std::move(expanded));
  }
  return cleaned;
}

std::string resolve_setup_dir(const std::string& folder) {
  if (folder.empty()) return folder;
  auto absolute = absolute_clean(folder);
  return absolute ? resolve_links(*absolute) : folder;
}

FileDecision refuse(std::string reason, std::string resolved) { return {false, std::move(reason), std::move(resolved)}; }

}  // namespace

nlohmann::ordered_json FileManifest::to_json() const {
  nlohmann::ordered_json out;
  out["transfer_dir"] = transfer_dir;
  out["yolo"] = yolo;
  if (!read_allow.empty()) out["read_allow"] = read_allow;
  if (!write_allow.empty()) out["write_allow"] = write_allow;
  return out;
}

std::shared_ptr<const FilePolicy::Lists> FilePolicy::clean_lists(const FilePolicyData& data) {
  return std::make_shared<const Lists>(Lists{clean_globs(data.read_allow), clean_globs(data.write_allow)});
}

FilePolicy::FilePolicy(std::filesystem::path file, FileGateSetup setup)
    : path_(std::move(file)),
      transfer_dir_(resolve_setup_dir(setup.transfer_dir)),
      yolo_(setup.yolo),
      protect_(std::move(setup.protect)),
      lists_(clean_lists({})) {
  auto loaded = load_policy_file<FilePolicyData>(path_, parse_file_policy);
  if (!loaded) return;
  lists_ = clean_lists(loaded->first);
  mtime_ = loaded->second;
}

FilePolicy::FilePolicy(const FilePolicyData& data, FileGateSetup setup)
    : transfer_dir_(resolve_setup_dir(setup.transfer_dir)),
      yolo_(setup.yolo),
      protect_(std::move(setup.protect)),
      lists_(clean_lists(data)) {}

std::expected<void, std::string> FilePolicy::maybe_reload() {
  if (path_.empty()) return {};
  const auto mtime = modification_time(path_);
  if (!mtime) return {};
  {
    const std::shared_lock lock(mutex_);
    if (mtime_ && *mtime <= *mtime_) return {};
  }
  auto data = reread_policy_file<FilePolicyData>(path_, "file", parse_file_policy);
  if (!data) return std::unexpected(std::move(data.error()));
  auto cleaned = clean_lists(*data);
  const std::unique_lock lock(mutex_);
  lists_ = std::move(cleaned);
  mtime_ = *mtime;
  return {};
}

std::shared_ptr<const FilePolicy::Lists> FilePolicy::lists() const {
  const std::shared_lock lock(mutex_);
  return lists_;
}

std::expected<std::string, FileDecision> FilePolicy::resolve_unprotected(std::string_view path,
                                                                         FileAccess access) const {
  const std::string_view trimmed = base::trim(path);
  if (trimmed.empty()) return std::unexpected(refuse("cannot resolve path: empty path", {}));
  if (trimmed.find('\0') != std::string_view::npos) {
    return std::unexpected(refuse("cannot resolve path: path holds a NUL byte", {}));
  }
  // The agent's text is a path, never a template: no $NAME expansion here.
  auto absolute = absolute_clean(expand_home(trimmed, config::home_dir_text()));
  if (!absolute) return std::unexpected(refuse("cannot resolve path: " + absolute.error(), {}));
  std::string resolved = resolve_links(*absolute);

  // Judged as written and as resolved: a link either way round cannot hide a protected path.
  if (auto why = protect_.reason(resolved, access); !why.empty()) {
    return std::unexpected(refuse(std::move(why), resolved));
  }
  // Most paths hold no link: then the two forms are one, and so are their answers.
  const bool linked = resolved != *absolute;
  if (auto why = linked ? protect_.reason(*absolute, access) : std::string(); !why.empty()) {
    return std::unexpected(refuse(std::move(why), resolved));
  }
  if (access == FileAccess::write) {
    if (auto why = repository_config_reason(resolved); !why.empty()) return std::unexpected(refuse(std::move(why), resolved));
    if (auto why = linked ? repository_config_reason(*absolute) : std::string(); !why.empty()) {
      return std::unexpected(refuse(std::move(why), resolved));
    }
  }
  return resolved;
}

FileDecision FilePolicy::decide_protected(std::string_view path) const {
  auto resolved = resolve_unprotected(path, FileAccess::read);
  if (!resolved) return std::move(resolved.error());
  return {true, {}, std::move(*resolved)};
}

FileDecision FilePolicy::decide(std::string_view path, FileAccess access) const {
  auto checked = resolve_unprotected(path, access);
  if (!checked) return std::move(checked.error());
  std::string resolved = std::move(*checked);

  // A folder may be named for reading: the read handler then answers that it is one,
  // once the lists have said the agent may look there at all.
  struct stat info {};
  if (::lstat(resolved.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
      !(access == FileAccess::read && S_ISDIR(info.st_mode))) {
    return refuse("not a regular file", resolved);
  }

  if (!transfer_dir_.empty() && is_within(resolved, transfer_dir_)) return {true, {}, resolved};
  const auto current = lists();
  const auto& patterns = access == FileAccess::write ? current->write_allow : current->read_allow;
  for (const auto& pattern : patterns) {
    if (glob_matches(pattern, resolved)) return {true, {}, resolved};
  }
  if (yolo_) return {true, {}, resolved};
  const std::string_view verb = access == FileAccess::write ? "write" : "read";
  return refuse("path is outside the transfer dir and not " + std::string(verb) +
                    "-allowed by policy. Only the user can allow it (in file-policy.toml); "
                    "files in the transfer dir " + transfer_dir_ + " are always allowed.",
                resolved);
}

FileManifest FilePolicy::manifest() const {
  const auto current = lists();
  return FileManifest{transfer_dir_, yolo_, current->read_allow, current->write_allow};
}

std::vector<std::string> FilePolicy::writable_folders() const {
  if (yolo_) return {"/"};
  return agent_writable_folders(transfer_dir_, lists()->write_allow);
}

}  // namespace tool::shell
