// The pure rules under the passes: which workspace paths a pull may write, what a pass
// does with a file, and the name a kept workspace copy gets.
#include <gtest/gtest.h>

#include "app/sync/conflict_name.h"
#include "app/sync/sync_decision.h"
#include "app/sync/workspace_path.h"

namespace app::sync {
namespace {

// Refusal outranks hiding: ".hidden/../../x" has a hidden first part but must come back as 2, and
// "a/./b" is refused rather than taken for a dotfile. A hidden part counts at any depth, as
// "a/.git/config" shows.
TEST(WorkspacePath, OnlyPlainVisibleNamesBelowTheFolderPass) {
  struct Case {
    const char* path;
    // Compared with index() of the returned variant, so these numbers follow the order of its
    // alternatives; reordering them breaks the table.
    int kind;  // 0 plain, 1 hidden, 2 refused
  };
  const Case cases[] = {
      {"a.txt", 0},      {"a/b/c.md", 0},  {"a b/ü.txt", 0},  {".env", 1},        {"a/.git/config", 1},
      {"/etc/passwd", 2}, {"../x", 2},     {"a/../../x", 2},  {"a/./b", 2},        {"a//b", 2},
      {"a/", 2},         {"", 2},          {"a\\b", 2},       {".hidden/../../x", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<int>(classify_workspace_path(c.path).index()), c.kind) << c.path;
  // Kept out of the table because a const char* would end at the NUL and test the plain name "a".
  // The explicit length 3 carries the NUL and the "b" behind it into the call.
  EXPECT_EQ(static_cast<int>(classify_workspace_path(std::string("a\0b", 3)).index()), 2);
}

// The two sides have deliberately different times, 100 here and 900 in the workspace, yet
// "unchanged" expects none. Comparing one side's time with the other's would fail that case.
TEST(SyncDecision, EachSideIsComparedWithItsOwnLastSyncedState) {
  const LocalState local{.size = 5, .mtime_s = 100, .mtime_ns = 7};
  const RemoteFile remote{.path = "f", .size = 5, .mtime = 900};
  const store::SyncFile synced{.size = 5, .mtime = 100, .last_pushed_at = 1, .mtime_ns = 7, .remote_size = 5,
                               .remote_mtime = 900};
  // Works on a fresh copy of the synced record, so a change made for one case can't leak into the
  // next.
  auto with = [&](auto change) {
    store::SyncFile record = synced;
    change(record);
    return std::optional(record);
  };
  // Differs from the record only in nanoseconds, 8 against 7; size and whole seconds alone would
  // miss this edit.
  const LocalState edited_same_size{.size = 5, .mtime_s = 100, .mtime_ns = 8};
  // 50 is below the recorded 900, so a remote change has to mean "different", not "newer".
  const RemoteFile remote_edited_earlier{.path = "f", .size = 5, .mtime = 50};  // a clock running behind
  // A push whose copy in the workspace has not been compared with what it sent yet.
  const auto unconfirmed = [](store::SyncFile& r) { r.pushed_sha256 = "digest of what was sent"; };
  // The first moment a push may be confirmed: the same state expects confirm at this time and none
  // one second before.
  const std::int64_t settled = *synced.last_pushed_at + kPushSettleSeconds;
  struct Case {
    const char* name;
    std::optional<LocalState> local;
    std::optional<RemoteFile> remote;
    std::optional<store::SyncFile> record;
    Action action;
    std::int64_t now = 0;  // 0: long after the last push
  };
  // A file missing on one side is restored from the other, not deleted. A record without
  // last_pushed_at or remote_size gives no usable baseline, so those cases reconcile. With
  // remote_mtime absent, size decides: 5 matches and the time is noted, 6 means a pull. A recorded
  // size of -1 matches no real file, which makes the local side look changed and forces the push
  // again.
  const Case cases[] = {
      {"unchanged", local, remote, synced, Action::none},
      {"local edit within the second", edited_same_size, remote, synced, Action::push},
      {"workspace edit with an earlier time", local, remote_edited_earlier, synced, Action::pull},
      {"both edited", edited_same_size, remote_edited_earlier, synced, Action::reconcile},
      {"new on both sides", local, remote, std::nullopt, Action::reconcile},
      {"only a failed attempt before", local, remote, with([](auto& r) { r.last_pushed_at.reset(); }), Action::reconcile},
      {"row of an older version", local, remote, with([](auto& r) { r.remote_size.reset(); }), Action::reconcile},
      {"older row with whole seconds", local, remote, with([](auto& r) { r.mtime_ns.reset(); }), Action::none},
      {"gone from the workspace", local, std::nullopt, synced, Action::push},
      {"gone from the folder", std::nullopt, remote, synced, Action::pull},
      {"pushed, time not yet listed", local, remote, with([](auto& r) { r.remote_mtime.reset(); }), Action::note_remote},
      {"pushed, then changed there", local, RemoteFile{"f", 6, 1}, with([](auto& r) { r.remote_mtime.reset(); }),
       Action::pull},
      {"old error, nothing changed", local, remote, with([](auto& r) { r.last_error = "x"; }), Action::mark_synced},
      {"workspace copy kept, push failed", local, remote,
       with([](auto& r) { r.size = -1; r.last_error = "x"; }), Action::push},
      {"pushed, then edited here", edited_same_size, remote, with(unconfirmed), Action::check_then_push},
      {"pushed, listed as sent, its second over", local, remote, with(unconfirmed), Action::confirm, settled},
      {"pushed, listed as sent, within its second", local, remote, with(unconfirmed), Action::none, settled - 1},
      {"pushed, not listed yet", local, remote, with([&](auto& r) { unconfirmed(r); r.remote_mtime.reset(); }),
       Action::note_remote, settled - 1},
      {"pushed, then listed with another time", local, remote_edited_earlier, with(unconfirmed), Action::pull},
      {"pushed, then edited on both sides", edited_same_size, remote_edited_earlier, with(unconfirmed),
       Action::reconcile},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide(c.local, c.remote, c.record, c.now == 0 ? settled + 1000 : c.now), c.action) << c.name;
  }
}

// Only the last extension is split off, so "archive.tar.gz" keeps ".tar" in front of the marker.
// Without an extension the marker ends the name, and a counter follows the time.
TEST(ConflictName, TheTimeGoesBeforeTheExtension) {
  const auto when = base::time::parse_rfc3339("2026-12-15T10:15:00Z").value();
  EXPECT_EQ(conflict_copy_name("notes.txt", when), "notes.conflict-20261215T101500Z.txt");
  EXPECT_EQ(conflict_copy_name("archive.tar.gz", when), "archive.tar.conflict-20261215T101500Z.gz");
  EXPECT_EQ(conflict_copy_name("Makefile", when, 2), "Makefile.conflict-20261215T101500Z-2");
}

// The match is strict, against one given name: same stem from the first character, same extension,
// a full eight-digit date, and digits after a trailing "-". In ".env" the leading dot starts no
// extension, so the marker goes after the whole name.
TEST(ConflictName, ACopyIsKnownByTheNameItWasGiven) {
  struct Case {
    std::string_view candidate;
    std::string_view name;
    bool copy;
  };
  const Case cases[] = {
      {"notes.conflict-20261215T101500Z.txt", "notes.txt", true},
      {"archive.tar.conflict-20261215T101500Z-12.gz", "archive.tar.gz", true},
      {"Makefile.conflict-20261215T101500Z-2", "Makefile", true},
      {".env.conflict-20261215T101500Z", ".env", true},
      {"notes.conflict-20261215T101500Z.md", "notes.txt", false},
      {"old notes.conflict-20261215T101500Z.txt", "notes.txt", false},
      {"notes.conflict-2026121T101500Z.txt", "notes.txt", false},
      {"notes.conflict-20261215T101500Z-.txt", "notes.txt", false},
      {"Makefile.conflict-20261215T101500Z.txt", "Makefile", false},
      {"notes.txt", "notes.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_conflict_copy_name(c.candidate, c.name), c.copy) << c.candidate;
}

}  // namespace
}  // namespace app::sync
