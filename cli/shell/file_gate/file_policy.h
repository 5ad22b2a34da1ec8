// The file gate: whether the cloud agent may read or write a path. Allowed inside the
// transfer folder, for paths matching the user's read or write allow-list, or with
// --yolo; protected paths (protected_paths.h) are refused in every case, as far as their
// protection goes: masked ones for reads and writes, kept ones for writes. Decisions
// are made on the fully resolved path, which is what the handlers then open (see
// checked_open.h).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/shell/file_gate/file_policy_file.h"
#include "cli/shell/file_gate/protected_paths.h"

namespace tool::shell {

struct FileDecision {
  bool allowed = false;
  std::string reason;    // empty when allowed
  std::string resolved;  // the path to work on from here on (empty when unresolvable)
};

struct FileManifest {
  std::string transfer_dir;
  bool yolo = false;
  std::vector<std::string> read_allow;
  std::vector<std::string> write_allow;

  // {"transfer_dir", "yolo", "read_allow" and "write_allow" (each left out when empty)}
  nlohmann::ordered_json to_json() const;
};

struct FileGateSetup {
  std::string transfer_dir;  // empty: no transfer folder
  bool yolo = false;
  ProtectedPaths protect;
};

class FilePolicy {
 public:
  // Loads the file; an absent, unreadable or invalid one gives empty lists.
  FilePolicy(std::filesystem::path file, FileGateSetup setup);
  // Fixed lists, for tests and benchmarks; never reloads.
  FilePolicy(const FilePolicyData& data, FileGateSetup setup);

  // Rereads the file when it changed; logs and returns a read or parse failure.
  std::expected<void, std::string> maybe_reload();
  FileDecision decide(std::string_view path, FileAccess access) const;
  // Refuses unresolvable and protected paths only: what a command may read through a
  // redirection (its own arguments it reads unchecked anyway).
  FileDecision decide_protected(std::string_view path) const;
  FileManifest manifest() const;
  // The places the agent can write now (agent_writable_folders over the lists in force);
  // with --yolo, the whole tree.
  std::vector<std::string> writable_folders() const;

  const ProtectedPaths& protected_paths() const { return protect_; }

 private:
  struct Lists {
    std::vector<std::string> read_allow;
    std::vector<std::string> write_allow;
  };
  static std::shared_ptr<const Lists> clean_lists(const FilePolicyData& data);
  // The resolved path, or the refusal of an unresolvable or protected one (for writes,
  // also of a repository's configuration).
  std::expected<std::string, FileDecision> resolve_unprotected(std::string_view path, FileAccess access) const;
  std::shared_ptr<const Lists> lists() const;

  std::filesystem::path path_;
  std::string transfer_dir_;
  bool yolo_;
  ProtectedPaths protect_;
  mutable std::shared_mutex mutex_;
  std::shared_ptr<const Lists> lists_;
  std::optional<std::int64_t> mtime_;
};

}  // namespace tool::shell
