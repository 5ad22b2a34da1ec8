// The two editors of the churn: a user in the synced folder and the agent in the
// workspace, each at random gaps of 10 ms to 3 s, creating, appending, rewriting in place
// (same size) and over (another size), renaming, deleting, in nested folders, in bursts,
// with names in several scripts; and now and then one file edited on both sides within
// 0.3 s. Every edit tells the ledger exactly what it replaced and what it put in its
// place: each side reads what it replaces in the same step that replaces it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "devservice/bridge_routes.h"
#include "ledger.h"

namespace churn {

class Editors {
 public:
  // `trash`: a folder outside the synced one, on the same file system, where a local
  // delete moves a file to learn what it held.
  Editors(std::filesystem::path folder, std::filesystem::path trash, devservice::WorkspaceFiles& workspace,
          Ledger& ledger, std::uint64_t seed);

  // A side's whole run, on a thread of its own, until stop().
  void run(Side side);
  void stop();
  // Writes one large file in the folder now (for a push the churn can catch mid-way).
  void write_large_local();

 private:
  using Rng = std::mt19937_64;
  enum class Change { append, same_size, other_size };

  bool pause(std::chrono::milliseconds gap);
  void one_edit(Side side, Rng& rng);
  std::string fresh_path(Side side, Rng& rng, bool new_folder);
  std::string content(Rng& rng, bool small = false);

  std::vector<std::string> local_files() const;
  std::vector<std::string> workspace_files() const;

  void local_create(const std::string& rel, const std::string& bytes);
  void local_change(const std::string& rel, Change change, Rng& rng);
  void local_rename(const std::string& from, const std::string& to);
  void local_delete(const std::string& rel);
  void workspace_create(const std::string& path, std::string bytes);
  void workspace_change(const std::string& path, Change change, Rng& rng);
  void workspace_rename(const std::string& from, const std::string& to);
  void workspace_delete(const std::string& path);
  void edit_both(const std::string& rel, Side first, Rng& rng);

  std::filesystem::path folder_;
  std::filesystem::path trash_;
  devservice::WorkspaceFiles& workspace_;
  Ledger& ledger_;
  std::uint64_t seed_;
  std::atomic<std::uint64_t> names_{0};
  std::atomic<std::uint64_t> trashed_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;  // guarded by mutex_
};

}  // namespace churn
