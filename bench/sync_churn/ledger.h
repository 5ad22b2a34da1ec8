// What both sides of the churn wrote, version by version, and the check of a settled
// folder against it. A version is one content (its digest) at one path. It stays owed
// until the side that held it there replaced it, renamed it away or deleted it: an
// owed version must be found on both sides, at its path or as a conflict copy of it.
// Every file found must hold a content someone put at its path (or, for a conflict
// copy, at the path it is a copy of), and a version is kept as a conflict copy once,
// wherever its file moved.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace churn {

enum class Side { local, workspace };
const char* side_name(Side side);

// Path to content digest, one side's files.
using Tree = std::map<std::string, std::string>;

// "notes.conflict-20261217T021500Z-2.txt" is a copy of "notes.txt"; none when `path`
// does not name a conflict copy.
std::optional<std::string> conflict_base(const std::string& path);

struct Findings {
  std::vector<std::string> disagreements;  // a path whose sides differ
  std::vector<std::string> invented;       // a file holding what nobody put there
  std::vector<std::string> lost;           // an owed version missing on a side
  std::vector<std::string> kept_twice;     // one content in more than one conflict copy
  std::size_t files = 0;                   // on the local side, conflict copies left out
  std::size_t conflict_copies = 0;
  bool clean() const { return disagreements.empty() && invented.empty() && lost.empty() && kept_twice.empty(); }
};

struct SideCounts {
  std::size_t versions = 0;  // contents written (creations, appends, rewrites)
  std::size_t renames = 0;
  std::size_t deletes = 0;
  std::size_t bursts = 0;
  std::size_t both_sides = 0;  // edits of one file on both sides within 0.3 s, begun here
  // Local edits that landed in a file a pull had just replaced (the edit went with the
  // old file): not owed, counted to show how often the race was run.
  std::size_t overtaken = 0;
};

class Ledger {
 public:
  // Every edit is also written to `journal`, one line each with its time, so that a
  // version the check finds missing can be traced.
  explicit Ledger(const std::filesystem::path& journal);

  // `side` put `digest` at `path`, replacing `replaced` (what it held there; none for a
  // new file). Bytes put back as they were (an append of nothing) make no version: what
  // the path held stays owed, or settled, as it was.
  void wrote(Side side, const std::string& path, const std::string& digest, const std::optional<std::string>& replaced);
  // `side` deleted `digest` at `path`.
  void deleted(Side side, const std::string& path, const std::string& digest);
  // `side` renamed `from`, holding `digest`, to the new name `to`.
  void renamed(Side side, const std::string& from, const std::string& to, const std::string& digest);
  // What a path held for a moment on its way to a version (a truncated file).
  void in_passing(const std::string& path, const std::string& digest);
  // A write that went into a file no longer at its path: seen, never owed.
  void overtaken(Side side, const std::string& path, const std::string& digest);
  void count(Side side, std::size_t SideCounts::*what);

  SideCounts counts(Side side) const;
  Findings check(const Tree& local, const Tree& workspace) const;

 private:
  void settle_owed(const std::string& path, const std::string& digest);  // under mutex_
  void note(Side side, const char* what, const std::string& path, const std::string& digest);  // under mutex_

  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::string>> seen_;               // path: every content put there
  std::map<std::pair<std::string, std::string>, std::size_t> owed_;  // (path, digest): times owed
  SideCounts counts_[2];
  std::ofstream journal_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace churn
