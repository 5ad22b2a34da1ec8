// Attaching a file: its media type, how it is read and sent, and every way it can fail.
#include "app/workspace/file_upload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_config/agent_config_fixture.h"
#include "app/settings/scratch.h"
#include "app/workspace/file_mime.h"
#include "app/workspace/transfer_stop.h"
#include "devservice/workspace_routes.h"

namespace {

namespace fs = std::filesystem;
using devservice::Script;
using json = platform::Json;
using test_support::json_reply;

// Names the route both when scripting its replies and when looking up what was sent to it.
constexpr const char* kUploadPath = "/preview/api/fs/files/upload";

TEST(SniffFileMime, LeadingBytesFirstThenTheTextAfterTheLastDot) {
  struct Case {
    std::string path, head, type;
  };
  // Content wins over the name, so a PNG called photo.txt is image/png and a .docx is reported as
  // the zip archive it is. If the bytes decide nothing, the text after the last dot is looked up
  // without regard to case, and application/octet-stream is the fallback. For "/my.folder/README"
  // that text is "folder/README", which matches no type. "%PDF" alone is not enough to count as a
  // PDF.
  const std::vector<Case> cases = {
      {"/a/photo.txt", "\x89PNG\r\n\x1a\n", "image/png"},
      {"/a/NOTES.MD", "# notes", "text/markdown"},
      {"/a/Makefile", "all:", "application/octet-stream"},
      {"/a/b.tar.bz2", "BZh", "application/octet-stream"},
      {"/a/report.docx", std::string("PK\x03\x04", 4), "application/zip"},
      {"/a/empty.PK", std::string("PK\x05\x06", 4), "application/zip"},
      {"/a/x", "\xFF\xD8\xFF", "image/jpeg"},
      {"/a/x", "\x1F\x8B", "application/gzip"},
      {"/a/x.bin", "%PDF", "application/octet-stream"},
      {"/a/x.bin", "%PDF-1.7", "application/pdf"},
      {"/a/x.bin", "RIFF\0\0\0\0WEBP", "application/octet-stream"},  // 11 bytes: too short
      {"/a/x.bin", std::string("RIFF\0\0\0\0WEBPV", 13), "image/webp"},
      {"/a/x.bin", "GIF89a", "image/gif"},
      {"/my.folder/README", "text", "application/octet-stream"},
      {"/a/data.JSON", "{}", "application/json"},
      {"/a/page.htm", "", "text/html"},
      {"/a/c.yml", "", "text/yaml"},
      {"/a/d.xml", "", "application/xml"},
      {"json", "", "application/json"},  // no "." at all: the whole path is looked up
  };
  for (const auto& c : cases) EXPECT_EQ(app::workspace::sniff_file_mime(c.path, c.head), c.type) << c.path;
}

class UploadCommand : public ::testing::Test {
 protected:
  void SetUp() override { devservice::install_workspace_routes(fixture.service()); }
  std::string upload(const fs::path& path) { return fixture.call("chat_upload_file", {{"path", path.string()}}); }
  test_support::AgentConfigFixture fixture;
  test_support::TempFolder files;
};

TEST_F(UploadCommand, TheFileArrivesWholeUnderItsQuotedName) {
  // The extra 17 bytes keep the size, 3145745, off any round block boundary, so a lost or padded
  // last piece would show.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // Cycles through the values 0 to 250, zero bytes included. The period of 251 does not divide a
  // power-of-two block size, so blocks that were swapped or repeated would not match.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) % 251);
  // The name holds a quote, a backslash, a carriage return and a line feed. The last two each
  // become a space, since a raw line break would end the part's header line early; the quote and
  // backslash are escaped with a backslash. The answer reports the cleaned name, not the one on
  // disk.
  const fs::path file = files.write("a\"b\\c\r\nd.md", content);
  EXPECT_EQ(upload(file), R"(ok:{"name":"a\"b\\c  d.md","workspace_path":"web/a\"b\\c  d.md","mime_type":"text/markdown","size":)" +
                              std::to_string(content.size()) + "}");
  const auto sent = fixture.requests_to(kUploadPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find("Content-Disposition: form-data; name=\"files\"; filename=\"a\\\"b\\\\c  d.md\"\r\n"
                              "Content-Type: text/markdown\r\n\r\n"),
            std::string::npos);
  // The destination folder travels as its own form field, separate from the file name.
  EXPECT_NE(sent[0].body.find("name=\"path\"\r\n\r\nweb/\r\n"), std::string::npos);
  EXPECT_TRUE(sent[0].body.find(content) != std::string::npos);  // not printed: 3 MiB

  // An empty file is a valid upload of size 0, typed by its extension because there are no bytes
  // to inspect.
  const fs::path empty = files.write("empty.csv", "");
  EXPECT_EQ(upload(empty), R"(ok:{"name":"empty.csv","workspace_path":"web/empty.csv","mime_type":"text/csv","size":0})");
}

TEST_F(UploadCommand, UnreadableFilesFailBeforeAnythingIsSent) {
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang. The
  // refusal has to come without waiting on it.
  ASSERT_EQ(::mkfifo((files.path() / "pipe").c_str(), 0600), 0);
  // Moves the tool's state folder into the temporary folder, which is what makes the identity.json
  // written next count as the tool's own state.
  const test_support::ScopedEnv state_root("KRCHATROOM_HOME", (files.path() / "state").string());
  const fs::path identity = files.write("state/identity.json", R"({"k":"secret-key"})");
  // The link has a harmless name outside the state folder. Its expected error names the target, so
  // links must be resolved before the check.
  fs::create_symlink(identity, files.path() / "id.txt");
  struct Case {
    fs::path path;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {files.path() / "missing.txt", "read file failed: No such file or directory"},
      {files.path(), "read file failed: Is a directory"},
      {"/dev/null", "read file failed: not a regular file"},
      {files.path() / "pipe", "read file failed: not a regular file"},
      {"", "read file failed: No such file or directory"},
      // Named by the page, perhaps from a reply's link: what the bridge never hands out.
      {"/etc/passwd", "read file failed: refused: /etc/passwd is a protected path"},
      {identity, "read file failed: refused: " + identity.string() + " belongs to the tool's own state"},
      {files.path() / "id.txt", "read file failed: refused: " + identity.string() + " belongs to the tool's own state"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upload(c.path), R"(err:{"kind":"server","status":400,"detail":")" + c.detail + R"("})") << c.path;
  }
  // Shows the order of the checks: while signed out, a missing file is still reported as
  // unreadable, and only a readable one gets as far as auth_required.
  fixture.sign_out();
  EXPECT_EQ(upload(files.path() / "missing.txt"),
            R"(err:{"kind":"server","status":400,"detail":"read file failed: No such file or directory"})");
  EXPECT_EQ(upload(files.write("ok.txt", "x")), R"(err:{"kind":"auth_required"})");
  // Covers every upload above, signed in or out.
  EXPECT_TRUE(fixture.requests_to(kUploadPath).empty());
}

TEST_F(UploadCommand, TheReferenceComesFromTheFirstEntryOfTheReply) {
  const fs::path file = files.write("local.txt", "abc");
  struct Case {
    std::string reply, answer;
  };
  // Name and path come from the first entry, but the size is that of the local file, 3 bytes and
  // not the 99 in the reply, and the type stays that of local.txt even when the entry is called
  // "a". One leading slash is removed, so "//a" becomes "/a", and an empty path is accepted. A
  // missing `uploaded` list is treated like an empty one, while a missing `data` is a parse error.
  const std::vector<Case> cases = {
      {R"({"data":{"uploaded":[{"path":"/web/renamed.txt","name":"renamed.txt","size":99},{"path":"/web/2","name":"2","size":1}]}})",
       R"(ok:{"name":"renamed.txt","workspace_path":"web/renamed.txt","mime_type":"text/plain","size":3})"},
      {R"({"data":{"uploaded":[{"path":"web/a.txt","name":"a.txt","size":3}]}})",
       R"(ok:{"name":"a.txt","workspace_path":"web/a.txt","mime_type":"text/plain","size":3})"},
      {R"({"data":{"uploaded":[{"path":"//a","name":"a","size":3}]}})",
       R"(ok:{"name":"a","workspace_path":"/a","mime_type":"text/plain","size":3})"},
      {R"({"data":{"uploaded":[{"path":"","name":"a","size":3}]}})",
       R"(ok:{"name":"a","workspace_path":"","mime_type":"text/plain","size":3})"},
      {R"({"data":{}})", R"(err:{"kind":"parse","detail":"upload response had no `uploaded` entries"})"},
      {R"({"data":{"uploaded":[]}})", R"(err:{"kind":"parse","detail":"upload response had no `uploaded` entries"})"},
      {"{}", R"(err:{"kind":"parse","detail":"missing field `data` at line 1 column 2; body={}"})"},
  };
  for (const auto& c : cases) {
    fixture.service().script("POST", kUploadPath, Script::always(json_reply(200, c.reply)));
    EXPECT_EQ(upload(file), c.answer) << c.reply;
  }
  // Longer than the 1024 characters of a reply that the error quotes, so the cut is visible.
  const std::string long_body(2000, 'z');
  fixture.service().script("POST", kUploadPath, Script::always(json_reply(200, long_body)));
  EXPECT_EQ(upload(file), R"(err:{"kind":"parse","detail":"expected value at line 1 column 1; body=)" +
                              long_body.substr(0, 1024) + R"("})");
  fixture.service().script("POST", kUploadPath, Script::always(json_reply(413, "too large")));
  EXPECT_EQ(upload(file), R"(err:{"kind":"server","status":413,"detail":"too large"})");
}

TEST_F(UploadCommand, AFileChangedOrGoneBeforeTheRetryIsUnreadable) {
  const fs::path file = files.write("draft.txt", "first");
  std::atomic<int> calls = 0;
  // The first attempt is refused; meanwhile the file changes, so the retry after the
  // refresh must see a different file.
  fixture.service().handle("POST", kUploadPath, [&](const devservice::RecordedRequest&) {
    // Only the first of the two attempts appends, growing the file from 5 to 14 bytes. The
    // temporary stream is closed at the end of this statement, so the new size is on disk before
    // the 401 goes out and the retry begins.
    if (calls++ % 2 == 0) std::ofstream(file, std::ios::app) << " and more";
    return json_reply(401, "{}");
  });
  // Makes a token refresh possible, without which the 401 would not lead to a second attempt. It
  // is prepared again for the next upload.
  fixture.prepare_refresh();
  EXPECT_EQ(upload(file),
            R"(err:{"kind":"server","status":400,"detail":"read file failed: the file changed size since it was chosen"})");
  fixture.service().handle("POST", kUploadPath, [&](const devservice::RecordedRequest&) {
    // This upload starts with the 14-byte file and finds it unchanged, so the failure comes from
    // the file being gone when the retry opens it.
    fs::remove(file);
    return json_reply(401, "{}");
  });
  fixture.prepare_refresh();
  EXPECT_EQ(upload(file), R"(err:{"kind":"server","status":400,"detail":"read file failed: No such file or directory"})");
}

TEST_F(UploadCommand, QuittingEndsAnUploadInsteadOfWaitingForIt) {
  // The service takes the request but holds back even the status, so no reply can end the upload.
  fixture.service().script("POST", kUploadPath, Script::always({.stall_before_status = true}));
  // Called before the upload starts: a stop stays in force for transfers that begin after it.
  app::workspace::stop_transfers(fixture.session().app());
  const std::string answer = upload(files.write("big.bin", std::string(1024, 'b')));
  EXPECT_TRUE(answer.starts_with(R"(err:{"kind":"network")")) << answer;
}

}  // namespace
