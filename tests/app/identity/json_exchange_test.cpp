// What a reply may make the application keep: a 2xx body is refused once it passes the
// limit, and of an error body only the part its record carries is kept.
#include "app/identity/json_exchange.h"

#include <gtest/gtest.h>

#include "devservice/server.h"

namespace app::identity {
namespace {

using devservice::Reply;

// Sends replies of different sizes through `text_exchange` with a limit of 4096 bytes. A
// successful body that is too long becomes an error, not a shortened text, while an error body is
// shortened and its status kept.
TEST(TextExchangeLimit, ARepliesBodyIsBounded) {
  auto started = devservice::Server::start();
  ASSERT_TRUE(started) << started.error();
  auto& server = **started;
  struct Case {
    const char* name;
    Reply reply;
    // Unset means no separate excerpt length, which leaves the reply limit as the only bound.
    std::optional<std::size_t> detail_chars;
    std::expected<std::string, ChatHttpError> expected;
  };
  // Exactly as long as `most_reply_bytes` below, so this body still passes and one more byte is
  // refused.
  const std::string at_limit(4096, 'a');
  // The same 10,000-byte error body is kept to 512 characters with an excerpt length and to 4096
  // without one.
  const Case cases[] = {
      {"2xx at the limit", {.status = 200, .body = at_limit}, 512, at_limit},
      {"2xx past it", {.status = 200, .body = at_limit + "b"}, 512,
       std::unexpected(ChatHttpError::parse("read body: the reply is larger than 4096 bytes"))},
      {"2xx far past it, in pieces", {.status = 200, .body = std::string(1 << 20, 'c')}, 512,
       std::unexpected(ChatHttpError::parse("read body: the reply is larger than 4096 bytes"))},
      {"error body cut to its excerpt", {.status = 500, .body = std::string(10'000, 'e')}, 512,
       std::unexpected(ChatHttpError::server(500, std::string(512, 'e')))},
      {"error body kept whole only up to the limit", {.status = 503, .body = std::string(10'000, 'f')}, std::nullopt,
       std::unexpected(ChatHttpError::server(503, std::string(4096, 'f')))},
  };
  for (const Case& c : cases) {
    // The path is the same for each row, so the new script has to take the place of the last one.
    server.script("GET", "/ai/big", devservice::Script::always(c.reply));
    const auto got = text_exchange(TextRequest{.method = "GET",
                                               .url = server.origin() + "/ai/big",
                                               .headers = {},
                                               .body = std::nullopt,
                                               .server_detail_chars = c.detail_chars,
                                               .most_reply_bytes = 4096});
    EXPECT_EQ(got, c.expected) << c.name;
  }
  server.stop();
}

}  // namespace
}  // namespace app::identity
