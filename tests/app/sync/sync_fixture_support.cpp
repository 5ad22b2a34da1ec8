/*
 * Sets up a complete sync environment in a scratch folder and drives single sync passes through it
 * for the tests. The constructor starts the local service, writes the pairing file that points at
 * it, writes a shell wrapper around the real tool, and opens a store with one registered folder.
 * The wrapper looks for marker files in the scratch folder each time it starts, so the tests steer
 * pushes and listings by creating and deleting those files, even while a pass runs on another
 * thread. Passes run on the caller's thread and return the progress they reported, in order.
 */
#include "app/sync/sync_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/log_capture.h"
#include "base/file_version.h"
#include "base/unique_fd.h"

namespace test_support {

// The environment variable is built from scratch_, which works because scratch_ is declared before
// state_root_ in the class. A failing step throws, so a test never starts on a half-built fixture.
SyncFixture::SyncFixture() : state_root_("KRCHATROOM_HOME", (scratch_.path() / "state").string()) {
  LogCapture::instance();
  auto started = devservice::Server::start();
  if (!started) throw std::runtime_error(started.error());
  service_ = std::move(*started);
  workspace_ = devservice::install_bridge_routes(*service_);
  // Written only after the server has started, because the gateway address comes from its origin.
  scratch_.write("state/identity.json",
                 nlohmann::json{{"d", service_->origin() + "/gateway"}, {"k", "kr_t-key"}, {"x", {"files"}}}.dump());
  // A push held ("hold-push") waits before the tool starts; a torn one ("tear-push") reads
  // the file as a pushing tool does, the first half now and the rest once released, and
  // sends those bytes. "push-held" tells the test that either is waiting.
  scratch_.write("tool", fmt::format(R"sh(#!/bin/sh
if [ "$1" = push ] && [ -e "{flags}/fail-push" ]; then echo "push refused by the test" >&2; exit 1; fi
if [ "$1" = push ] && [ -e "{flags}/hold-push" ]; then
  : > "{flags}/push-held"
  while [ -e "{flags}/hold-push" ]; do sleep 0.01; done
fi
if [ "$1" = push ] && [ -e "{flags}/tear-push" ]; then
  half=$(( $(stat -c %s "$2") / 2 ))
  head -c "$half" "$2" > "{flags}/torn"
  : > "{flags}/push-held"
  while [ -e "{flags}/tear-push" ]; do sleep 0.01; done
  tail -c +"$((half + 1))" "$2" >> "{flags}/torn"
  exec "{tool}" push "{flags}/torn" "$3" "$4"
fi
if [ "$1" = ls-remote ] && [ -e "{flags}/listing" ]; then cat "{flags}/listing"; exit 0; fi
exec "{tool}" "$@"
)sh", fmt::arg("flags", scratch_.path().native()), fmt::arg("tool", KESTRELON_TOOL_BINARY)), true);
  folder_ = scratch_.path() / "folder";
  std::filesystem::create_directories(folder_);
  auto opened = app::store::Store::open(scratch_.path() / "kestrelon.db");
  if (!opened) throw std::runtime_error(opened.error().message);
  store_ = std::move(*opened);
  auto added = store_->with_connection([&](app::store::sqlite::Connection& connection) {
    return app::store::add_sync_folder(connection, folder_id_, folder_.string(), 1, "user-1");
  });
  if (!added) throw std::runtime_error(added.error().message);
}

SyncFixture::~SyncFixture() { service_->stop(); }

std::filesystem::path SyncFixture::tool() const { return scratch_.path() / "tool"; }

void SyncFixture::write(const std::string& rel, const std::string& text) const { scratch_.write("folder/" + rel, text); }

void SyncFixture::set_mtime(const std::string& rel, std::int64_t seconds) const {
  // Whole seconds only, for both access and modification time. A test that needs a change within
  // one second has to call utimensat itself.
  const utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  ::utime((folder_ / rel).c_str(), &times);
}

// A missing file gives nullopt and an empty one gives "", so a test can tell the two apart.
std::optional<std::string> SyncFixture::read(const std::string& rel) const {
  std::ifstream in(folder_ / rel, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SyncFixture::local_files() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
    // Directories are left out, so an empty one does not show. The check follows symbolic links: a
    // link to a missing target is skipped too.
    if (std::filesystem::is_regular_file(entry.path())) {
      found.push_back(std::filesystem::relative(entry.path(), folder_).string());
    }
  }
  std::ranges::sort(found);
  return found;
}

void SyncFixture::reopen_store() {
  // The inherited connection is left alone, never closed here (the child ends by _exit).
  static std::vector<std::shared_ptr<app::store::Store>> inherited;
  // Parking the old pointer in a static vector keeps its reference count above zero, so replacing
  // store_ below does not run the destructor on the parent's connection.
  inherited.push_back(std::move(store_));
  auto opened = app::store::Store::open(scratch_.path() / "kestrelon.db");
  if (!opened) throw std::runtime_error(opened.error().message);
  store_ = std::move(*opened);
}

void SyncFixture::fail_pushes(bool fail) const {
  if (fail) {
    scratch_.write("fail-push", "");
  } else {
    std::filesystem::remove(scratch_.path() / "fail-push");
  }
}

void SyncFixture::set_flag(const std::string& name, bool set) const {
  if (set) {
    scratch_.write(name, "");
  } else {
    // Deleting the flag ends the wrapper's sleep loop. The push-held marker goes too, or the next
    // wait_push_held would return at once on the mark of an earlier push.
    std::filesystem::remove(scratch_.path() / name);
    std::filesystem::remove(scratch_.path() / "push-held");
  }
}

void SyncFixture::hold_pushes(bool hold) const { set_flag("hold-push", hold); }
// The split is at half the size, rounded down: for 307200 bytes, head sends the first 153600 and
// tail starts at byte 153601, since tail counts from 1.
void SyncFixture::tear_pushes(bool tear) const { set_flag("tear-push", tear); }

bool SyncFixture::wait_push_held() const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(scratch_.path() / "push-held")) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void SyncFixture::wait_settled(const std::string& rel) const {
  // Opened once and looked at through the descriptor, so the loop keeps following this file even
  // if its name is given to another.
  const base::UniqueFd file(::open((folder_ / rel).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw std::runtime_error("no file " + rel);
  while (true) {
    const auto looked = base::file_version::look(file.get());
    if (!looked) throw std::runtime_error("cannot look at " + rel);
    if (looked->settled) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Any text, even an empty one, replaces the listing, and the wrapper still exits with 0: the pass
// sees a successful call with odd output. Only nullopt brings the real listing back.
void SyncFixture::replace_listing(const std::optional<std::string>& output) const {
  if (output) {
    scratch_.write("listing", *output);
  } else {
    std::filesystem::remove(scratch_.path() / "listing");
  }
}

std::vector<app::sync::SyncProgress> SyncFixture::run(bool push, bool sweep) {
  std::vector<app::sync::SyncProgress> sent;
  app::sync::ToolControl control;
  app::sync::PassContext context{
      *store_, folder_id_, folder_, staging(), control, [this] { return std::optional(tool()); },
      [&](app::sync::Phase phase, std::optional<std::string> current, std::optional<std::string> error) {
        // Built at the moment the phase is reported, so each entry shows the store as it was then
        // and not as the pass left it.
        sent.push_back(app::sync::progress_of(*store_, folder_id_, phase, std::move(current), std::move(error)));
      },
      std::nullopt};
  if (push) {
    (void)app::sync::run_pass(context, sweep);
  } else {
    app::sync::run_downlink(context);
  }
  return sent;
}

std::vector<app::sync::SyncProgress> SyncFixture::push_pass(bool sweep) { return run(true, sweep); }
std::vector<app::sync::SyncProgress> SyncFixture::pull_pass() { return run(false, false); }

std::optional<app::store::SyncFile> SyncFixture::record(const std::string& rel) {
  auto found = store_->with_connection([&](app::store::sqlite::Connection& connection) {
    return app::store::get_sync_file(connection, folder_id_, rel);
  });
  // A failed lookup and a file without a record both come back as nullopt.
  return found ? *found : std::nullopt;
}

// Lets a test get past the settling time after a transfer without sleeping: a record pushed at
// 10000 and aged by 3600 reads 6400. Sizes, file times and digests stay as they are, and a record
// with no push time keeps its NULL.
void SyncFixture::age_records(std::int64_t seconds) {
  auto aged = store_->with_connection([&](app::store::sqlite::Connection& connection) {
    return connection.execute(
        fmt::format("UPDATE sync_file SET last_pushed_at = last_pushed_at - {} WHERE folder_id = '{}'", seconds, folder_id_));
  });
  if (!aged) throw std::runtime_error(aged.error().message);
}

std::vector<std::pair<std::string, std::string>> SyncFixture::errors() {
  auto found = store_->with_connection([&](app::store::sqlite::Connection& connection) {
    return app::store::sync_folder_errors(connection, folder_id_);
  });
  return found ? *found : std::vector<std::pair<std::string, std::string>>{};
}

}  // namespace test_support
