// Sending a file that is rewritten while it is read: no upload the gateway keeps ever
// holds the start of one version and the rest of another.
#include "cli/transfer/file_upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "cli/scratch.h"

namespace tool::transfer {
namespace {

using ::testing::HasSubstr;

// One upload as the gateway saw it.
struct Upload {
  std::string id;
  std::int64_t size = 0;
  std::string bytes;
  bool ended = false;      // a chunk with eof came
  std::string called_off;  // that chunk's error
};

// Keeps every upload; `on_first_chunk` runs once the first data chunk of each is sent.
struct Gateway {
  std::vector<Upload> uploads;
  std::function<void(std::size_t upload)> on_first_chunk;

  // Both callbacks capture this, so the channel must not outlive its Gateway. send works on the
  // last upload, so begin has to come before it: back() of an empty vector is undefined.
  UploadChannel channel() {
    return {.begin = [this](std::int64_t size) -> std::expected<std::string, std::string> {
              uploads.push_back({.id = "push_" + std::to_string(uploads.size()), .size = size});
              return uploads.back().id;
            },
            .send = [this](const nlohmann::ordered_json& frame) -> std::expected<void, std::string> {
              auto& upload = uploads.back();
              EXPECT_EQ(frame.value("id", ""), upload.id);
              EXPECT_FALSE(upload.ended) << "a frame after the last";
              // Read before the data is appended, so it stays true until some bytes have arrived,
              // and a frame without data does not use it up.
              const bool first = upload.bytes.empty();
              if (frame.contains("data")) upload.bytes += *base::base64::decode(frame["data"].get<std::string>());
              if (frame.value("eof", false)) {
                upload.ended = true;
                upload.called_off = frame.value("error", "");
              }
              // Runs before send returns, so the file changes while the uploader is in the middle
              // of its work. The index, not a reference, is passed: the first upload is 0.
              if (first && !upload.bytes.empty() && on_first_chunk) on_first_chunk(uploads.size() - 1);
              return {};
            }};
  }
};

// Keeps the file's inode and size and changes only its bytes, so a comparison of sizes alone would
// not notice. The ASSERT macros need a void function, and a failed one leaves this function, not
// the test.
void rewrite_in_place(const std::filesystem::path& file, char fill) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto size = std::filesystem::file_size(file);
  const std::string bytes(size, fill);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// With more than one chunk there is still data to read when the first chunk's callback rewrites
// the file.
constexpr std::size_t kSize = 2 * 1024 * 1024 + 512 * 1024;  // three chunks

TEST(FileUpload, AFileRewrittenWhileItIsReadIsCalledOffAndSentAgainWhole) {
  testing::ScratchDir scratch;
  const auto file = scratch.path() / "big.bin";
  testing::write_file(file, std::string(kSize, 'a'));
  Gateway gateway;
  gateway.on_first_chunk = [&](std::size_t upload) {
    // Only the first attempt is disturbed, which leaves the second free to succeed.
    if (upload == 0) rewrite_in_place(file, 'b');
  };
  const auto sent = upload_file(file.string(), gateway.channel());

  ASSERT_TRUE(sent) << sent.error();
  ASSERT_EQ(gateway.uploads.size(), 2u);
  EXPECT_TRUE(gateway.uploads[0].ended);
  EXPECT_THAT(gateway.uploads[0].called_off, HasSubstr("changed while it was read"));
  // Ids count from push_0, so this is push_1, the upload that was not called off.
  EXPECT_EQ(*sent, gateway.uploads[1].id);
  EXPECT_TRUE(gateway.uploads[1].ended);
  EXPECT_EQ(gateway.uploads[1].called_off, "");
  EXPECT_EQ(gateway.uploads[1].size, static_cast<std::int64_t>(kSize));
  // All bytes being 'b' shows that the second attempt began again at the start of the file instead
  // of going on from where the first broke off.
  EXPECT_EQ(gateway.uploads[1].bytes, std::string(kSize, 'b'));
}

TEST(FileUpload, AFileThatKeepsChangingIsNotSentAtAll) {
  testing::ScratchDir scratch;
  const auto file = scratch.path() / "log.bin";
  testing::write_file(file, std::string(kSize, 'a'));
  Gateway gateway;
  // Each attempt writes another letter, 'b' and then 'c' and so on; the same one twice would leave
  // the content as it was.
  gateway.on_first_chunk = [&](std::size_t upload) { rewrite_in_place(file, static_cast<char>('b' + upload)); };
  const auto sent = upload_file(file.string(), gateway.channel());

  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error(), HasSubstr("kept changing while it was read"));
  ASSERT_EQ(gateway.uploads.size(), static_cast<std::size_t>(kUploadAttempts));
  for (const auto& upload : gateway.uploads) {
    // Giving up must still close the last upload with an error, as for the attempts before it.
    EXPECT_TRUE(upload.ended);
    EXPECT_THAT(upload.called_off, HasSubstr("changed while it was read")) << upload.id;
  }
}

}  // namespace
}  // namespace tool::transfer
