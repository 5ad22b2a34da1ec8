// A synced folder against the stand-in's workspace and the real tool: a scratch store
// with one folder, the tool paired with the stand-in's gateway, and passes run the way
// the folder's task runs them. The tool is reached through a wrapper whose push can be
// made to fail and whose listing can be replaced, to play a failing workspace.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/scratch.h"
#include "app/store/store.h"
#include "app/store/sync_tables.h"
#include "app/sync/sync_pass.h"
#include "devservice/bridge_routes.h"
#include "devservice/server.h"

namespace test_support {

class SyncFixture {
 public:
  SyncFixture();
  ~SyncFixture();

  const std::filesystem::path& folder() const { return folder_; }
  devservice::WorkspaceFiles& workspace() { return *workspace_; }
  app::store::Store& store() { return *store_; }
  std::shared_ptr<app::store::Store> shared_store() { return store_; }
  const std::string& folder_id() const { return folder_id_; }
  std::filesystem::path tool() const;
  std::filesystem::path scratch() const { return scratch_.path(); }
  // Where the passes keep the copies their pushes send.
  std::filesystem::path staging() const { return scratch_.path() / "staging"; }

  // Local files, relative to the folder.
  void write(const std::string& rel, const std::string& text) const;
  // Sets the file's modification time to `seconds` after the epoch.
  void set_mtime(const std::string& rel, std::int64_t seconds) const;
  std::optional<std::string> read(const std::string& rel) const;
  std::vector<std::string> local_files() const;  // every entry below the folder, hidden ones included, sorted

  // A fresh connection to the same database (a forked child's own).
  void reopen_store();
  void fail_pushes(bool fail) const;
  void replace_listing(const std::optional<std::string>& output) const;
  // Every push waits, before the tool reads anything, until released.
  void hold_pushes(bool hold) const;
  // Every push reads the first half of what it is given, waits until released, then
  // reads the rest: the way a tool that reads a file piece by piece sees a rewrite.
  void tear_pushes(bool tear) const;
  // Until a held or torn push waits (false after 20 s without one).
  bool wait_push_held() const;
  // Until the file's last change is in an earlier tick of the file-system clock, so a
  // pass takes it as it is.
  void wait_settled(const std::string& rel) const;

  std::vector<app::sync::SyncProgress> push_pass(bool sweep = false);
  std::vector<app::sync::SyncProgress> pull_pass();
  std::optional<app::store::SyncFile> record(const std::string& rel);
  // As if every recorded transfer had been made `seconds` earlier.
  void age_records(std::int64_t seconds);
  std::vector<std::pair<std::string, std::string>> errors();

 private:
  std::vector<app::sync::SyncProgress> run(bool push, bool sweep);
  void set_flag(const std::string& name, bool set) const;

  TempFolder scratch_;
  ScopedEnv state_root_;
  std::unique_ptr<devservice::Server> service_;
  std::shared_ptr<devservice::WorkspaceFiles> workspace_;
  std::shared_ptr<app::store::Store> store_;
  std::filesystem::path folder_;
  std::string folder_id_ = "folder-1";
};

}  // namespace test_support
