// The folder sync under churn: both sides of one synced folder edited at random for a
// while (10 minutes unless told), the syncing process killed with SIGKILL once in the
// middle of a push and started again; then, once both sides have gone quiet and the sync
// has settled, every file checked against what each side wrote: both sides agree, no
// file holds bytes nobody put at its path, every version that was not replaced by the
// side that held it is on both sides (as the file or a conflict copy), no version is
// kept as more than one conflict copy, no temporary file is left, and no error is kept
// for a path that is on neither side.
//
//   sync_churn [--seconds N] [--seed N] [--pull-every-ms N] [--keep]
//
// The seed makes the edits the same from run to run (what the sync does meanwhile
// depends on timing). Exits 1 when a check fails.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/session/session_row.h"
#include "app/store/store.h"
#include "app/store/sync_tables.h"
#include "base/sha256.h"
#include "devservice/bridge_routes.h"
#include "devservice/server.h"
#include "devservice/test_jwt.h"
#include "editors.h"
#include "ledger.h"
#include "syncer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The pull period also sets how long the settling loop waits, so a longer one lengthens the end of
// the run too.
struct Settings {
  std::chrono::seconds duration{600};
  std::uint64_t seed = 1;
  std::chrono::milliseconds pull_every{30'000};
  bool keep = false;
};

// Wall-clock time, for the token's expiry and the rows of the store. Durations within the run use
// the steady Clock, which clock adjustments do not move.
std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One side's files as (size, time) by path: what changes while the sync still works.
using Shape = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;

struct LocalLook {
  Shape shape;
  std::vector<std::string> hidden;  // names beginning with ".": only temporary files would be
};

// The folder may change during the walk, so errors go into a code instead of being thrown. A
// failure to open the folder or to step on ends the walk with what was found so far.
LocalLook look_local(const fs::path& folder) {
  LocalLook look;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const auto rel = fs::relative(it->path(), folder, error).string();
    // Tested before the regular-file check, so a folder with such a name is listed too.
    if (it->path().filename().native().starts_with('.')) look.hidden.push_back(rel);
    if (!it->is_regular_file(error)) continue;
    // If the file vanishes after its type was read, the failed size becomes -1. The next look then
    // differs, which starts the quiet wait again.
    const auto size = static_cast<std::int64_t>(it->file_size(error));
    const auto time = it->last_write_time(error).time_since_epoch().count();
    look.shape[rel] = {size, time};
  }
  return look;
}

Shape look_workspace(const devservice::WorkspaceFiles& workspace) {
  Shape shape;
  for (const auto& file : workspace.listing()) shape[file.path] = {file.size, file.mtime};
  return shape;
}

// Both maps are sorted by path, so they can be walked in step, and a different number of files
// makes them unequal. Times are left out because each side stamps its own; they serve only to
// compare a side with its earlier look.
bool same_paths_and_sizes(const Shape& local, const Shape& workspace) {
  return std::ranges::equal(local, workspace, [](const auto& a, const auto& b) {
    return a.first == b.first && a.second.first == b.second.first;
  });
}

churn::Tree local_tree(const fs::path& folder, const Shape& shape) {
  churn::Tree tree;
  for (const auto& [rel, size_time] : shape) {
    auto digest = base::sha256::hex_of_file(folder / rel);
    // The error text stands in for the digest and equals no real one, so an unreadable file keeps
    // the trees apart and shows up as a disagreement.
    tree[rel] = digest ? *digest : "unreadable: " + digest.error();
  }
  return tree;
}

churn::Tree workspace_tree(const devservice::WorkspaceFiles& workspace) {
  churn::Tree tree;
  for (const auto& [path, file] : workspace.all()) tree[path] = base::sha256::hex_of(file.bytes);
  return tree;
}

// A folder that cannot be opened gives an empty list, the same as one with nothing in it.
std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_directory(error)) found.push_back(fs::relative(it->path(), folder, error).string());
  }
  return found;
}

std::string usage_text(const std::optional<churn::Usage>& usage) {
  if (!usage) return "unreadable";
  return fmt::format("{} MiB resident, {} threads, {} descriptors", usage->rss_kb / 1024, usage->threads,
                     usage->descriptors);
}

// The count is of all lines, but only the first 20 are shown: 25 findings print "25" and 20 of
// them.
void print_some(const char* what, const std::vector<std::string>& lines) {
  std::printf("%s: %zu\n", what, lines.size());
  for (std::size_t i = 0; i < lines.size() && i < 20; ++i) std::printf("  %s\n", lines[i].c_str());
}

// A value is taken by stepping `i` past it. An option that lacks its value falls through to the
// last branch like an unknown one, and the caller prints the usage.
std::optional<Settings> read_settings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seconds" && has_value) {
      settings.duration = std::chrono::seconds(std::stoll(argv[++i]));
    } else if (arg == "--seed" && has_value) {
      settings.seed = std::stoull(argv[++i]);
    } else if (arg == "--pull-every-ms" && has_value) {
      settings.pull_every = std::chrono::milliseconds(std::stoll(argv[++i]));
    } else if (arg == "--keep") {
      settings.keep = true;
    } else {
      return std::nullopt;
    }
  }
  return settings;
}

// The store as the app leaves it after a sign-in and an added folder.
void prepare_store(const churn::Places& places) {
  auto store = app::store::Store::open(places.database());
  if (!store) throw std::runtime_error(store.error().message);
  auto prepared = (*store)->with_connection([&](app::store::sqlite::Connection& connection)
                                                -> std::expected<void, app::store::StoreError> {
    // Seven days, 604800 s, far longer than the longest run at the default settings, so the token
    // does not expire while the sync is at work.
    const auto expires = now_s() + 7 * 86400;
    auto signed_in = app::session::row::set(
        connection, {.access_token = devservice::mint_access_token(churn::kUser, "c1", expires), .expires_at = expires},
        now_s());
    // Returning the first error skips the folder; the throw below then ends the run before the
    // syncer is started.
    if (!signed_in) return signed_in;
    auto added = app::store::add_sync_folder(connection, churn::kFolderId, places.folder().string(), now_s(), churn::kUser);
    if (!added) return std::unexpected(added.error());
    return {};
  });
  if (!prepared) throw std::runtime_error(prepared.error().message);
}

// A store that cannot be read gives a row named "(store)" instead of an empty list. No file has
// that path, so churn_run counts it as a stale error and the run fails.
std::vector<std::pair<std::string, std::string>> folder_errors(const churn::Places& places) {
  auto store = app::store::Store::open(places.database());
  if (!store) return {{"(store)", store.error().message}};
  auto errors = (*store)->with_connection([](app::store::sqlite::Connection& connection) {
    return app::store::sync_folder_errors(connection, churn::kFolderId);
  });
  return errors ? *errors : std::vector<std::pair<std::string, std::string>>{{"(store)", errors.error().message}};
}

int churn_run(const Settings& settings) {
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a string of our own that
  // can be changed.
  std::string pattern = (fs::temp_directory_path() / "sync-churn-XXXXXX").native();
  const churn::Places places{::mkdtemp(pattern.data())};
  const auto trash = places.scratch / "trash";
  fs::create_directories(places.folder());
  fs::create_directories(trash);
  std::printf("scratch %s, seed %llu, %lld s of edits, a pull every %lld ms\n", places.scratch.c_str(),
              static_cast<unsigned long long>(settings.seed), static_cast<long long>(settings.duration.count()),
              static_cast<long long>(settings.pull_every.count()));

  auto service = devservice::Server::start();
  if (!service) throw std::runtime_error(service.error());
  auto workspace = devservice::install_bridge_routes(**service);
  const auto state = places.scratch / "state";
  fs::create_directories(state);
  // The unnamed stream is destroyed at the end of the statement, so the file is written out and
  // closed before the syncer starts.
  std::ofstream(state / "identity.json")
      << nlohmann::json{{"d", (*service)->origin() + "/gateway"}, {"k", "kr_t-key"}, {"x", {"files"}}}.dump();
  ::setenv("KRCHATROOM_HOME", state.c_str(), 1);
  prepare_store(places);

  churn::Ledger ledger(places.scratch / "journal.txt");
  churn::Editors editors(places.folder(), trash, *workspace, ledger, settings.seed);
  churn::Syncer syncer(places, settings.pull_every);
  syncer.start();
  std::this_thread::sleep_for(3s);
  // Read before the first edit, to be set beside the reading taken after settling.
  const auto usage_at_start = syncer.usage();

  const auto started = Clock::now();
  std::thread local([&] { editors.run(churn::Side::local); });
  std::thread agent([&] { editors.run(churn::Side::workspace); });

  // Part of the way in, a large file is written and the syncer killed while it pushes.
  std::atomic<bool> ending{false};
  std::string kill_note = "no push was caught to kill the syncer in";
  // This thread alone writes kill_note and restarts the syncer until it is joined below.
  std::thread killer([&] {
    // A generator of its own, derived from the run's seed, repeats the restart gap from run to run
    // without taking draws from the editors.
    std::mt19937_64 rng(settings.seed ^ 0x6b696c6cULL);
    // At the default 600 s the large file is written after 240 s, and kill_mid_push is given 300
    // s, half the run.
    std::this_thread::sleep_for(settings.duration * 2 / 5);
    if (ending) return;
    editors.write_large_local();
    const auto at = seconds_since(started);
    // The syncer is started again only when a push was caught. With no result there is nothing to
    // restart, and kill_note keeps its first text.
    if (auto pushing = syncer.kill_mid_push(std::chrono::duration_cast<std::chrono::seconds>(settings.duration / 2))) {
      const auto gap = std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 2000)(rng));
      std::this_thread::sleep_for(gap);
      syncer.start();
      kill_note = fmt::format("killed with SIGKILL {:.1f} s in, while pushing \"{}\"; started again {} ms later", at,
                              *pushing, gap.count());
    }
  });

  std::this_thread::sleep_for(settings.duration);
  ending = true;
  // The editors are told to stop before they are joined, since run() lasts until stop(). All three
  // threads must be done before settling begins: a late edit would change the trees under the
  // check, and a late restart would leave the syncer down.
  editors.stop();
  local.join();
  agent.join();
  killer.join();
  const double edited_for = seconds_since(started);
  std::printf("edits stopped after %.1f s; waiting for the sync to settle\n", edited_for);

  // Settled: the same paths and sizes on both sides, unchanged for two pull periods and a
  // bit, and then the same contents. Stuck: nothing moved on either side for a while
  // longer, the sides still apart.
  const auto quiet_for = settings.pull_every * 2 + 5s;
  const auto stuck_after = quiet_for + 3min;
  const auto settle_limit = Clock::now() + 45min;
  const auto settling = Clock::now();
  Shape last_local;
  Shape last_workspace;
  auto unchanged_since = Clock::now();
  auto last_report = Clock::now();
  churn::Tree local_files;
  churn::Tree workspace_files;
  bool settled = false;
  // Both limits are needed: the second ends a run where nothing moves, the first one where the
  // sides keep changing and never come to rest.
  while (Clock::now() < settle_limit && Clock::now() - unchanged_since < stuck_after) {
    std::this_thread::sleep_for(1s);
    auto here = look_local(places.folder()).shape;
    auto there = look_workspace(*workspace);
    if (Clock::now() - last_report > 30s) {
      last_report = Clock::now();
      std::printf("  settling for %.0f s: %zu files here, %zu in the workspace\n", seconds_since(settling), here.size(),
                  there.size());
    }
    // Any change in a path, size or time on either side starts the wait again. The first pass
    // counts as a change unless both sides are empty. The looks are moved from here, so the report
    // above has to come first.
    if (here != last_local || there != last_workspace) {
      last_local = std::move(here);
      last_workspace = std::move(there);
      unchanged_since = Clock::now();
      continue;
    }
    // Hashing reads every file, so it waits until the cheap comparison of paths and sizes agrees.
    if (Clock::now() - unchanged_since < quiet_for || !same_paths_and_sizes(last_local, last_workspace)) continue;
    local_files = local_tree(places.folder(), last_local);
    workspace_files = workspace_tree(*workspace);
    // Equal sizes can hide a same-size rewrite that has not crossed over yet. The loop then goes
    // on, hashing again each second, until the contents agree or the wait runs out.
    if (local_files == workspace_files) {
      settled = true;
      break;
    }
  }
  if (!settled) {
    std::printf("the sync did not settle: %s\n",
                Clock::now() < settle_limit ? "nothing moved for minutes, the sides apart" : "still moving after 45 minutes");
    // Both trees are taken afresh, since the loop may have ended without hashing anything, and the
    // check below should describe the sides as they are now.
    local_files = local_tree(places.folder(), look_local(places.folder()).shape);
    workspace_files = workspace_tree(*workspace);
  }
  const double settle_took = seconds_since(settling);
  // Usage is read while the syncer still runs. It is then killed before the service stops, so it
  // does not spend its last moments failing against a closed server and recording new errors.
  const auto usage_at_end = syncer.usage();
  const auto errors = folder_errors(places);
  const auto findings = ledger.check(local_files, workspace_files);
  const auto staged = files_below(places.staging_root());
  syncer.kill();
  (*service)->stop();

  std::vector<std::string> stale_errors;
  std::vector<std::string> error_lines;
  for (const auto& [rel, error] : errors) {
    error_lines.push_back(fmt::format("{}: {}", rel, error));
    // An error about a path that still exists on either side is printed but does not fail the run;
    // only those whose path is gone from both do.
    if (!local_files.contains(rel) && !workspace_files.contains(rel)) stale_errors.push_back(rel);
  }

  for (const auto side : {churn::Side::local, churn::Side::workspace}) {
    const auto counts = ledger.counts(side);
    std::printf("%s side: %zu versions written, %zu renames, %zu deletes, %zu bursts, %zu edits on both sides begun "
                "here, %zu edits overtaken by a pull\n",
                churn::side_name(side), counts.versions, counts.renames, counts.deletes, counts.bursts,
                counts.both_sides, counts.overtaken);
  }
  std::printf("%s\n", kill_note.c_str());
  std::printf("%s %.1f s after the edits stopped: %zu files and %zu conflict copies on each side\n", settled ? "settled" : "gave up",
              settle_took, findings.files, findings.conflict_copies);
  std::printf("syncer at start: %s; at the end: %s\n", usage_text(usage_at_start).c_str(),
              usage_text(usage_at_end).c_str());
  print_some("paths where the sides differ", findings.disagreements);
  print_some("files holding bytes nobody wrote there", findings.invented);
  print_some("versions lost", findings.lost);
  print_some("versions kept as more than one conflict copy", findings.kept_twice);
  print_some("temporary files left in the folder", look_local(places.folder()).hidden);
  print_some("copies left in the staging folder", staged);
  print_some("errors kept by the folder", error_lines);
  print_some("errors of paths on neither side", stale_errors);

  // Not settling is a failure even when the ledger finds nothing. Missing the push is not: such a
  // run can still pass, and only the kill note tells that the restart was not exercised.
  const bool clean = settled && findings.clean() && look_local(places.folder()).hidden.empty() && staged.empty() &&
                     stale_errors.empty();
  std::printf("%s\n", clean ? "CLEAN" : "FAULTS FOUND");
  // A failed run keeps its scratch folder whatever the options say, because the journal needed to
  // trace a lost version is in it.
  if (settings.keep || !clean) {
    std::printf("scratch kept: %s\n", places.scratch.c_str());
  } else {
    fs::remove_all(places.scratch);
  }
  return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The same program is also the syncer, in a process that can be killed apart from the editors.
  // This form must be tested first, as read_settings would reject "--syncer" as unknown.
  if (argc == 4 && std::strcmp(argv[1], "--syncer") == 0) {
    return churn::run_syncer({argv[2]}, std::chrono::milliseconds(std::stoll(argv[3])));
  }
  // Line buffering lets progress appear as it happens even when the output goes to a file or pipe.
  // It has to be set before anything is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto settings = read_settings(argc, argv);
  if (!settings) {
    std::fprintf(stderr, "usage: sync_churn [--seconds N] [--seed N] [--pull-every-ms N] [--keep]\n");
    // Bad arguments exit with 2, so a caller can tell them from a failed check, which gives 1.
    return 2;
  }
  return churn_run(*settings);
}
