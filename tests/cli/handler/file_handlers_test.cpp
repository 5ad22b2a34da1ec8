/*
 * Drives reads, pulls and uploads without a connection: a Recorder takes the sender's place, and
 * the tests compare its frames with what is on disk. A read or a pull sends all its frames within
 * one call. An upload is spread over several: begin() opens it, chunk() adds data in order of seq,
 * and the chunk marked eof moves the result to the target and sends the single answer. Until then
 * the data sits in a .kestrelon-upload- file beside the target, which leftovers() looks for. Paths
 * below transfer are accepted, those below outside refused.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "cli/handler/file_read.h"
#include "cli/handler/uploads.h"
#include "cli/scratch.h"
#include "cli/shell/daemon_log.h"

namespace tool::handler {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using nlohmann::ordered_json;

// Records every frame; can be told to fail from the n-th send on.
struct Recorder {
  std::vector<ordered_json> frames;
  // Compared with the number of frames already kept, so the default never fails. With 2, two
  // frames go out and every later send is refused, since refused ones are not kept.
  std::size_t fail_from = SIZE_MAX;
  // The callback holds a pointer to this Recorder, which must therefore stay alive and in place
  // while a handler may still send.
  bridge::SendFrame send() {
    return [this](const ordered_json& frame) -> std::expected<void, std::string> {
      if (frames.size() >= fail_from) return std::unexpected("broken pipe");
      frames.push_back(frame);
      return {};
    };
  }
  // The transfer handlers hand over text as it goes on the wire.
  bridge::SendText send_text() {
    // Parsing throws on anything but one whole JSON value, so malformed text fails the test. The
    // ordered type keeps the keys in the order sent, which lets tests compare a frame's exact
    // text.
    return [this](std::string_view text) -> std::expected<void, std::string> {
      if (frames.size() >= fail_from) return std::unexpected("broken pipe");
      frames.push_back(ordered_json::parse(text));
      return {};
    };
  }
};

// A write_chunk frame that owns what the reader's views would point into.
struct Chunk {
  std::string id;
  std::int64_t seq = 0;
  std::string data;
  bool eof = false;
  // Converting implicitly lets a test pass a Chunk straight to Uploads::chunk(). The result refers
  // to this object's strings, so it must not outlive it; a temporary lasts until the call is over.
  operator bridge::WriteChunk() const { return {.id = id, .seq = seq, .data = data, .eof = eof}; }
};

// A failed stat leaves the struct zeroed and gives 0, which no mode expected in these tests
// equals.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Looks at the given folder only, not below it, and the folder must exist or the iterator throws.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".kestrelon-upload-")) names.push_back(entry.path().string());
  }
  return names;
}

// scratch comes first because the other paths are built from it. The policy needs only the
// transfer path, so it can be made before SetUp() creates the folder.
class FileHandlersTest : public ::testing::Test {
 protected:
  testing::ScratchDir scratch;
  fs::path transfer = scratch.path() / "transfer";
  fs::path outside = scratch.path() / "outside";
  shell::FilePolicy policy{shell::FilePolicyData{}, shell::FileGateSetup{transfer.string(), false, {}}};
  Recorder rec;

  void SetUp() override {
    fs::create_directories(transfer);
    fs::create_directories(outside);
  }

  // Encodes the bytes, so a chunk with damaged base64 has to be written out by hand. No bytes give
  // empty data.
  static Chunk chunk(std::string id, std::int64_t seq, std::string bytes, bool eof) {
    return Chunk{.id = std::move(id), .seq = seq, .data = bytes.empty() ? "" : base::base64::encode(bytes), .eof = eof};
  }
  static bridge::InFrame begin(std::string id, std::string path, std::int64_t size = 0) {
    return bridge::InFrame{.type = "write_file_begin", .id = std::move(id), .path = std::move(path), .size = size};
  }
};

TEST_F(FileHandlersTest, ReadSendsWholeChunksThenAnEmptyLastFrame) {
  // Two and a half chunks' worth, so three frames carry data, the last of them partly filled, and
  // a fourth only marks the end.
  const std::string content(2 * bridge::kChunkBytes + bridge::kChunkBytes / 2, 'x');
  testing::write_file(transfer / "big.bin", content);
  handle_read_file(policy, "r1", (transfer / "big.bin").string(), rec.send_text());
  ASSERT_EQ(rec.frames.size(), 4u);
  std::string got;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rec.frames[i]["seq"], i);
    EXPECT_EQ(rec.frames[i]["eof"], false);
    // Each frame decodes by itself; the base64 does not run on from one frame to the next.
    got += *base::base64::decode(rec.frames[i]["data"].get<std::string>());
  }
  EXPECT_EQ(got, content);
  EXPECT_EQ(bridge::frame_text(rec.frames[3]), R"({"type":"file_chunk","id":"r1","seq":3,"eof":true})");
}

TEST_F(FileHandlersTest, ReadFailuresAreOneFrameEach) {
  testing::write_file(outside / "secret", "s");
  fs::create_directory(transfer / "dir");
  // The outside folder is itself a directory, yet the answer is the denial and not the directory
  // message: the policy is asked before the kind of file matters.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {outside / "secret", "read denied: "},
      {transfer / "dir", "path is a directory, not a file"},
      {outside, "read denied: path is outside the transfer dir"},
      {transfer / "missing", "cannot stat file: "},
  };
  for (const auto& [path, error] : cases) {
    // A fresh Recorder for each case makes the count of one apply to that case alone. The one
    // frame also carries eof, so the receiver knows that nothing follows.
    Recorder one;
    handle_read_file(policy, "r", path.string(), one.send_text());
    ASSERT_EQ(one.frames.size(), 1u) << path;
    EXPECT_EQ(one.frames[0]["seq"], 0);
    EXPECT_EQ(one.frames[0]["eof"], true);
    EXPECT_THAT(one.frames[0]["error"].get<std::string>(), HasSubstr(error));
  }
}

TEST_F(FileHandlersTest, PullOfAnEmptyFileAndARefusedPull) {
  testing::write_file(transfer / "empty", "");
  // A pull of nothing still opens with upload_begin and closes with an eof chunk that has no data.
  handle_pull_file(policy, "p", (transfer / "empty").string(), rec.send_text());
  ASSERT_EQ(rec.frames.size(), 2u);
  EXPECT_EQ(bridge::frame_text(rec.frames[0]), R"({"type":"upload_begin","id":"p"})");
  EXPECT_EQ(bridge::frame_text(rec.frames[1]), R"({"type":"upload_chunk","id":"p","eof":true})");

  Recorder refused;
  testing::write_file(outside / "f", "x");
  handle_pull_file(policy, "q", (outside / "f").string(), refused.send_text());
  // A refused pull skips upload_begin: the error travels in a lone final chunk. Pull frames carry
  // no seq, unlike those of a read.
  ASSERT_EQ(refused.frames.size(), 1u);
  EXPECT_EQ(refused.frames[0]["type"], "upload_chunk");
  EXPECT_EQ(refused.frames[0]["eof"], true);
  EXPECT_FALSE(refused.frames[0].contains("seq"));
  EXPECT_THAT(refused.frames[0]["error"].get<std::string>(), HasSubstr("pull denied: "));
}

TEST_F(FileHandlersTest, PullStopsWhenTheConnectionGoes) {
  // Three chunks long, so data is still waiting when the third frame cannot be sent.
  testing::write_file(transfer / "f", std::string(3 * bridge::kChunkBytes, 'y'));
  rec.fail_from = 2;  // upload_begin and the first chunk go out
  handle_pull_file(policy, "p", (transfer / "f").string(), rec.send_text());
  EXPECT_EQ(rec.frames.size(), 2u);
}

TEST_F(FileHandlersTest, UploadIntoNewFoldersReplacesAndKeepsTheOldMode) {
  // Neither a nor b exists yet; the upload has to make both.
  const auto target = transfer / "a" / "b" / "out.txt";
  Uploads uploads;
  // The declared size is 3 but 7 bytes arrive and are accepted. The answer counts what was
  // received, not what was announced.
  uploads.begin(policy, begin("w", target.string(), 3), rec.send());
  uploads.chunk(chunk("w", 0, "abc", false), rec.send());
  // An empty chunk in the middle adds nothing but uses up its seq, so the next one must be 2.
  uploads.chunk(chunk("w", 1, "", false), rec.send());
  uploads.chunk(chunk("w", 2, "defg", true), rec.send());
  // Only the final chunk is answered; a begin and the chunks between stay silent when they
  // succeed.
  ASSERT_EQ(rec.frames.size(), 1u);
  EXPECT_EQ(rec.frames[0]["ok"], true);
  EXPECT_EQ(rec.frames[0]["bytes"], 7);
  EXPECT_EQ(rec.frames[0]["path"], target.string());
  EXPECT_EQ(testing::read_file(target), "abcdefg");
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_EQ(mode_of(transfer / "a") & 0777, 0755u & ~::umask(022) & 0777);
  ::umask(022);

  ::chmod(target.c_str(), 0600);
  // The new content must take over the 0600 set just before; a file made afresh would have 0644,
  // as the first upload showed.
  uploads.begin(policy, begin("w2", target.string()), rec.send());
  uploads.chunk(chunk("w2", 0, "new", true), rec.send());
  EXPECT_EQ(testing::read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(uploads.open_count(), 0u);
  EXPECT_TRUE(leftovers(target.parent_path()).empty());
}

TEST_F(FileHandlersTest, FirstFailureAnswersOnceRemovesTheTempAndDropsLaterChunks) {
  const auto target = transfer / "f.txt";
  // Content that must survive every failure, as the target is not touched until an upload
  // completes.
  testing::write_file(target, "old");
  struct Case {
    std::string name;
    Chunk bad;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"out_of_order", chunk("w", 1, "x", false), "out-of-order chunk: got seq 1, expected 0"},
      {"bad_base64", Chunk{.id = "w", .data = "@@@"}, "bad base64 in chunk: "},
  };
  for (const auto& c : cases) {
    Recorder one;
    Uploads uploads;
    uploads.begin(policy, begin("w", target.string()), one.send());
    uploads.chunk(c.bad, one.send());
    // In the base64 case these two carry the next numbers in order. An upload left open after its
    // error could go on to finish and replace the old content, so both must be dropped, and
    // without a second answer.
    uploads.chunk(chunk("w", 1, "more", false), one.send());
    uploads.chunk(chunk("w", 2, "end", true), one.send());
    ASSERT_EQ(one.frames.size(), 1u) << c.name;
    EXPECT_EQ(one.frames[0]["ok"], false);
    EXPECT_THAT(one.frames[0]["error"].get<std::string>(), HasSubstr(c.error)) << c.name;
    EXPECT_EQ(testing::read_file(target), "old");
    EXPECT_TRUE(leftovers(transfer).empty()) << c.name;
  }
}

TEST_F(FileHandlersTest, RefusedBeginsAndUnfinishedUploadsLeaveNothing) {
  Uploads uploads;
  uploads.begin(policy, begin("a", (outside / "x").string()), rec.send());
  // 200 MiB is refused on the declared size alone, before any data is sent.
  uploads.begin(policy, begin("b", (transfer / "x").string(), 200LL * 1024 * 1024), rec.send());
  // The id was never opened, so this chunk gets no answer and the count stays at two.
  uploads.chunk(chunk("b", 0, "data", true), rec.send());
  ASSERT_EQ(rec.frames.size(), 2u);
  EXPECT_THAT(rec.frames[0]["error"].get<std::string>(), HasSubstr("write denied: "));
  EXPECT_THAT(rec.frames[1]["error"].get<std::string>(), HasSubstr("declared size 209715200 exceeds"));
  EXPECT_FALSE(fs::exists(outside / "x"));
  EXPECT_FALSE(fs::exists(transfer / "x"));

  {
    Uploads connection;
    connection.begin(policy, begin("c", (transfer / "y").string()), rec.send());
    connection.chunk(chunk("c", 0, "half", false), rec.send());
    // Starting again under an open id discards the first upload along with its temporary file: one
    // is left, not two.
    connection.begin(policy, begin("c", (transfer / "y").string()), rec.send());  // the id reused
    EXPECT_EQ(leftovers(transfer).size(), 1u);
  }  // the connection ends
  // Destroying the Uploads object removes the temporary files of whatever was unfinished.
  EXPECT_TRUE(leftovers(transfer).empty());
  EXPECT_FALSE(fs::exists(transfer / "y"));
}

std::size_t open_descriptors() {
  // The iterator's own descriptor is counted too, but in both readings, so it cancels out of the
  // comparison.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(FileHandlersTest, UploadsPastTheLimitAreRefusedAndAbandonedOnesLeaveNothing) {
  const auto descriptors = open_descriptors();
  auto now = std::chrono::steady_clock::now();
  // The clock reads now by reference, so the test moves time by hand instead of sleeping. The
  // optional lets it end the connection at a chosen point and then count descriptors.
  std::optional<Uploads> uploads(std::in_place, UploadLimits{.open = 3, .idle = std::chrono::seconds(60)},
                                 [&now] { return now; });
  // u0 to u2 fill the three places; u3 and u4 are refused.
  for (int i = 0; i < 5; ++i) {
    uploads->begin(policy, begin("u" + std::to_string(i), (transfer / ("f" + std::to_string(i))).string()),
                   rec.send());
  }
  EXPECT_EQ(uploads->open_count(), 3u);
  ASSERT_EQ(rec.frames.size(), 2u);
  for (const auto& refused : rec.frames) {
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "too many uploads open at once (the limit is 3); finish one first");
  }
  EXPECT_EQ(leftovers(transfer).size(), 3u);

  // One that keeps getting chunks stays; the others, left waiting, go.
  now += std::chrono::seconds(40);
  // At 40 seconds u0 gets a chunk and its idle time starts over. At 70 seconds it has waited 30,
  // while u1 and u2 have waited 70, past the limit of 60.
  uploads->chunk(chunk("u0", 0, "part", false), rec.send());
  now += std::chrono::seconds(30);
  uploads->abandon_idle();
  EXPECT_EQ(uploads->open_count(), 1u);
  EXPECT_EQ(leftovers(transfer).size(), 1u);
  uploads->chunk(chunk("u1", 0, "late", true), rec.send());  // dropped without an answer
  EXPECT_EQ(rec.frames.size(), 2u);
  // Beside u0 this is the second open upload, which the limit of 3 allows again.
  uploads->begin(policy, begin("u5", (transfer / "f5").string()), rec.send());
  EXPECT_EQ(uploads->open_count(), 2u) << "an abandoned upload frees its place";

  uploads.reset();  // the connection ends
  EXPECT_TRUE(leftovers(transfer).empty());
  // Equal counts show that neither the refused, the abandoned nor the unfinished uploads left a
  // file open.
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_FALSE(fs::exists(transfer / "f0"));
}

TEST_F(FileHandlersTest, WritesToARepositorysConfigurationAreRefused) {
  fs::create_directories(transfer / "repo" / ".git" / "hooks");
  Uploads uploads;
  // .git/config is not there yet and the folder named other does not exist at all, so the refusal
  // goes by the path and not by what is found on disk.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {transfer / "repo" / ".git" / "config", "git repository's configuration or hooks (.git/config)"},
      {transfer / "repo" / ".git" / "hooks" / "pre-commit", ".git/hooks/)"},
      {transfer / "other" / ".git", "git repository's configuration or hooks (the .git entry)"},
  };
  for (const auto& [target, reason] : cases) {
    Recorder one;
    // The same Uploads and the same id serve all cases: a refused begin must not take a place or
    // keep the id.
    uploads.begin(policy, begin("w", target.string()), one.send());
    ASSERT_EQ(one.frames.size(), 1u) << target;
    EXPECT_THAT(one.frames[0]["error"].get<std::string>(), HasSubstr("write denied: path is ")) << target;
    EXPECT_THAT(one.frames[0]["error"].get<std::string>(), HasSubstr(reason)) << target;
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_EQ(uploads.open_count(), 0u);
}

// A command swapping a folder of the transfer folder with a link to elsewhere while
// writes into new folders below it are sent: the decision sees the folder, the folders
// are made after it. None may ever appear where the link leads.
TEST_F(FileHandlersTest, NewFoldersOfAWriteAreNeverMadeThroughALinkSwappedIn) {
  fs::create_directory(transfer / "sub");
  fs::create_directory_symlink(outside, transfer / "link");
  // Written by one thread and read by the other; it also proves that the exchange works on this
  // file system.
  std::atomic<long> swaps = 0;
  std::jthread swapper([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      // The exchange trades the two names in one step, so sub is always there, as the real folder
      // or as the link. Two separate renames would leave gaps in which it is missing.
      if (::renameat2(AT_FDCWD, (transfer / "sub").c_str(), AT_FDCWD, (transfer / "link").c_str(), RENAME_EXCHANGE) ==
          0) {
        ++swaps;
      }
    }
  });
  // Waits for the first swap, since attempts made before it would run against a folder that stands
  // still. Ten seconds without one fail the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (swaps == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_GT(swaps, 0) << "the swapping thread never ran";

  Uploads uploads;
  // set_log_sink() hands back the previous sink, which is put in place again after the loop.
  const auto quiet = shell::set_log_sink([](std::string_view) {});  // a line for each try
  for (int attempt = 0; attempt < 2000; ++attempt) {
    // Two missing levels, so each attempt has to create folders below sub while it may turn into
    // the link.
    const auto target = transfer / "sub" / ("new" + std::to_string(attempt)) / "deeper" / "f";
    // The answers are not checked, because a refusal and a success are both right depending on the
    // moment. Each begin reuses the id, so open uploads do not pile up.
    uploads.begin(policy, begin("w", target.string()), rec.send());
  }
  shell::set_log_sink(quiet);
  swapper.request_stop();
  // Joined before the check, so nothing moves while the outside folder is inspected.
  swapper.join();
  // The message after the check is evaluated only on failure, when the folder is known to have an
  // entry for the iterator to point at.
  EXPECT_TRUE(fs::is_empty(outside)) << "a folder was made outside the transfer folder, e.g. "
                                     << fs::directory_iterator(outside)->path();
}

}  // namespace
}  // namespace tool::handler
