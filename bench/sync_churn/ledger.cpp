/*
 * Records each reported edit as a path and a digest, then compares two settled trees with that
 * record. One map remembers what each path was given and only grows; the other counts the versions
 * still owed, rising with a write or rename and falling when a version is replaced, renamed away
 * or deleted. The public methods take one mutex, so both editor threads can report at once, and
 * the private helpers expect it to be held. The check reads both maps, so it means something only
 * after the edits have stopped.
 */
#include "ledger.h"

#include <regex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log_json.h"
#include "base/sha256.h"

namespace churn {

const char* side_name(Side side) { return side == Side::local ? "local" : "workspace"; }

// The first group is greedy, so only the last marker comes off:
// "a.conflict-20261217T021500Z.conflict-20261218T000000Z.txt" gives
// "a.conflict-20261217T021500Z.txt". No slash may follow the marker, so a folder named like a copy
// does not count.
std::optional<std::string> conflict_base(const std::string& path) {
  static const std::regex copy(R"(^(.*)\.conflict-\d{8}T\d{6}Z(-\d+)?(\.[^/]*)?$)");
  std::smatch match;
  if (!std::regex_match(path, match, copy)) return std::nullopt;
  return match[1].str() + match[3].str();
}

Ledger::Ledger(const std::filesystem::path& journal) : journal_(journal) {
  // The syncer's log stamps its events in UTC: the journal says when its seconds began.
  journal_ << "# seconds since " << base::log::format_timestamp(base::log::Clock::now()) << "\n";
}

void Ledger::note(Side side, const char* what, const std::string& path, const std::string& digest) {
  const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  journal_ << fmt::format("{:.3f} {} {} {} {}\n", at, side_name(side), what, digest.substr(0, 12), path);
}

// The count belongs to the path and digest, not to a side. If both sides write the same bytes at
// one path it stands at 2, and one delete leaves 1 still owed. A count of zero must be erased,
// because check() goes by the keys alone; a pair that is not owed is ignored.
void Ledger::settle_owed(const std::string& path, const std::string& digest) {
  if (auto found = owed_.find({path, digest}); found != owed_.end() && --found->second == 0) owed_.erase(found);
}

void Ledger::wrote(Side side, const std::string& path, const std::string& digest,
                   const std::optional<std::string>& replaced) {
  std::lock_guard lock(mutex_);
  // An empty `replaced` never equals a digest, so a new file always goes on to be recorded.
  if (replaced == digest) return note(side, "rewrote-unchanged", path, digest);
  if (replaced) {
    settle_owed(path, *replaced);
    note(side, "replaced", path, *replaced);
  }
  seen_[path].insert(digest);
  ++owed_[{path, digest}];
  ++counts_[static_cast<int>(side)].versions;
  note(side, "wrote", path, digest);
}

void Ledger::deleted(Side side, const std::string& path, const std::string& digest) {
  std::lock_guard lock(mutex_);
  settle_owed(path, digest);
  ++counts_[static_cast<int>(side)].deletes;
  note(side, "deleted", path, digest);
}

// The new name must enter seen_, or check() would call the moved file invented. Only `from` is
// settled: anything owed at `to` stays owed, so `to` has to be a free name.
void Ledger::renamed(Side side, const std::string& from, const std::string& to, const std::string& digest) {
  std::lock_guard lock(mutex_);
  settle_owed(from, digest);
  seen_[to].insert(digest);
  ++owed_[{to, digest}];
  ++counts_[static_cast<int>(side)].renames;
  note(side, "renamed-away", from, digest);
  note(side, "renamed-here", to, digest);
}

// With no entry in owed_, check() accepts this content if it turns up but does not ask for it.
void Ledger::in_passing(const std::string& path, const std::string& digest) {
  std::lock_guard lock(mutex_);
  seen_[path].insert(digest);
}

void Ledger::overtaken(Side side, const std::string& path, const std::string& digest) {
  std::lock_guard lock(mutex_);
  seen_[path].insert(digest);
  ++counts_[static_cast<int>(side)].overtaken;
  note(side, "overtaken", path, digest);
}

void Ledger::count(Side side, std::size_t SideCounts::*what) {
  std::lock_guard lock(mutex_);
  ++(counts_[static_cast<int>(side)].*what);
}

SideCounts Ledger::counts(Side side) const {
  std::lock_guard lock(mutex_);
  return counts_[static_cast<int>(side)];
}

namespace {

// The path a file is a version of: a conflict copy's original, followed back.
std::string original_of(std::string path) {
  while (auto base = conflict_base(path)) path = std::move(*base);
  return path;
}

// Per original path, every content one side holds there or in its conflict copies.
std::map<std::string, std::set<std::string>> held_by_original(const Tree& tree) {
  std::map<std::string, std::set<std::string>> held;
  // Copies are filed under their original, so a version that survives only in a conflict copy is
  // still found under the path where it is owed.
  for (const auto& [path, digest] : tree) held[original_of(path)].insert(digest);
  return held;
}

// Conflict copies holding the same content: one version kept more than once. Empty
// files are left out, as any two files emptied are the same content and not one version
// moved. The local side is looked at: copies are made there, and a copy only in the
// workspace is a disagreement already.
std::vector<std::string> kept_twice(const Tree& local) {
  static const std::string empty = base::sha256::hex_of("");
  // Grouped by content alone, not by original, so two copies match even when one of them was
  // renamed to another path.
  std::map<std::string, std::vector<std::string>> copies_of;
  for (const auto& [path, digest] : local) {
    if (conflict_base(path) && digest != empty) copies_of[digest].push_back(path);
  }
  std::vector<std::string> found;
  for (const auto& [digest, paths] : copies_of) {
    if (paths.size() > 1) found.push_back(fmt::format("{}: {}", digest.substr(0, 12), fmt::join(paths, ", ")));
  }
  return found;
}

}  // namespace

Findings Ledger::check(const Tree& local, const Tree& workspace) const {
  std::lock_guard lock(mutex_);
  Findings findings;
  for (const auto& [path, digest] : local) {
    if (conflict_base(path)) {
      ++findings.conflict_copies;
    } else {
      ++findings.files;
    }
    const auto there = workspace.find(path);
    if (there == workspace.end()) {
      findings.disagreements.push_back(fmt::format("{}: only on the local side", path));
    } else if (there->second != digest) {
      findings.disagreements.push_back(fmt::format("{}: different contents on the two sides", path));
    }
  }
  // Differing contents were reported by the loop above, so this one looks only for paths the local
  // side lacks.
  for (const auto& [path, digest] : workspace) {
    if (!local.contains(path)) findings.disagreements.push_back(fmt::format("{}: only in the workspace", path));
  }
  const auto invented = [&](const Tree& tree, Side side) {
    for (const auto& [path, digest] : tree) {
      bool written = false;
      // Tries the file's own path first, then each path it is a copy of, until one is known to
      // have held the digest. A copy of a copy may therefore take its content from any step back
      // to the original.
      for (std::optional<std::string> at = path; at && !written; at = conflict_base(*at)) {
        const auto found = seen_.find(*at);
        written = found != seen_.end() && found->second.contains(digest);
      }
      if (!written) {
        findings.invented.push_back(fmt::format("{} ({}): {} was never put there", path, side_name(side), digest.substr(0, 12)));
      }
    }
  };
  invented(local, Side::local);
  invented(workspace, Side::workspace);
  findings.kept_twice = kept_twice(local);
  const auto local_held = held_by_original(local);
  const auto workspace_held = held_by_original(workspace);
  // One file holding the version is enough, whatever its count. Each side is searched on its own,
  // so a version gone from both gives two lines.
  for (const auto& [version, times] : owed_) {
    const auto& [path, digest] = version;
    for (const auto* held : {&local_held, &workspace_held}) {
      const auto found = held->find(path);
      if (found != held->end() && found->second.contains(digest)) continue;
      findings.lost.push_back(fmt::format("{} ({}): version {} is gone", path,
                                          held == &local_held ? "local" : "workspace", digest.substr(0, 12)));
    }
  }
  return findings;
}

}  // namespace churn
