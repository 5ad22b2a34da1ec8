// What an ask takes in besides the gateway's answer: the prompt, the file references,
// the time-limit overrides and the request it sends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "base/unique_fd.h"
#include "cli/ask/ask_limits.h"
#include "cli/ask/file_refs.h"
#include "cli/ask/gateway_request.h"
#include "cli/ask/prompt.h"
#include "cli/scratch.h"

namespace tool::ask {
namespace {

using tool::testing::ScopedEnv;

// The read end of a pipe a thread fills with `text`, as a parent process would.
base::UniqueFd piped(std::string text, std::thread& writer) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // Writing happens on a thread of its own because a pipe holds a limited amount, 64 KiB by
  // default on Linux: a longer text would block the writer before anyone reads. The thread owns
  // the write end and closes it when done, without which the reader would not see the end of the
  // input.
  writer = std::thread([fd = fds[1], text = std::move(text)] {
    std::size_t at = 0;
    while (at < text.size()) {
      const ssize_t wrote = ::write(fd, text.data() + at, text.size() - at);
      // A write may take part of the bytes, so the loop goes on from where it got to, and gives up
      // on an error instead of spinning.
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
  });
  // The caller gets the read end and must join the writer before using the same thread variable
  // again or leaving its scope, since a thread still joinable there ends the program.
  return base::UniqueFd(fds[0]);
}

TEST(CollectPrompt, WordsOrStandardInput) {
  // With words given, the descriptor -1 is not needed. The words are joined by single spaces, so
  // the empty last word leaves a space at the end.
  EXPECT_EQ(collect_prompt({"a", " b", ""}, -1), "a  b ") << "joined, untrimmed";
  // One empty word still counts as a prompt given; the empty list in the calls below is what turns
  // to the descriptor.
  EXPECT_EQ(collect_prompt({""}, -1), "");

  // 300 KiB is more than a default pipe holds, so the prompt has to be gathered over several
  // reads.
  const std::string big(300 * 1024, 'p');
  std::thread writer;
  auto fd = piped(" \n" + big + "\t\n", writer);
  EXPECT_EQ(collect_prompt({}, fd.get()), big);
  // Joined after the prompt is read: joining first could wait for a writer that is itself waiting
  // for room in the pipe.
  writer.join();

  auto blank = piped(" \r\n ", writer);
  EXPECT_EQ(collect_prompt({}, blank.get()), std::unexpected(std::string("stdin was empty")));
  writer.join();

  // /dev/null is a character device, not a pipe, and gets the message that no prompt was given
  // instead of the one about empty input.
  base::UniqueFd null(::open("/dev/null", O_RDONLY));
  EXPECT_EQ(collect_prompt({}, null.get()),
            std::unexpected(std::string("no prompt given; pass it as an argument or pipe via stdin")));
}

TEST(ParseFileRefs, EmptyArrayOrCompleteEntries) {
  // Blank text is taken as an empty list, not as broken JSON.
  EXPECT_EQ(parse_file_refs(" \n")->size(), 0u);
  EXPECT_EQ(parse_file_refs("[]")->size(), 0u);
  // An unknown key such as "extra" is passed over, but a known one of the wrong type, like the
  // size "3" below, refuses the text.
  auto refs = parse_file_refs(R"([{"name":"a","workspace_path":"u/a","mime_type":"t/p","size":3,"extra":1}])");
  ASSERT_TRUE(refs) << refs.error();
  EXPECT_EQ(refs->at(0).workspace_path, "u/a");
  EXPECT_EQ(refs->at(0).size, 3);

  const struct {
    const char* text;
    const char* error_start;
  } bad[] = {
      {"nope", "--files-json: invalid JSON array: "},
      {R"([{"name":"a","workspace_path":"b","size":"3"}])", "--files-json: invalid JSON array: "},
      {R"([{"name":"a","workspace_path":"b"},{"name":"c"}])", "--files-json: entry 1 missing name or workspace_path"},
      {R"([{"name":"","workspace_path":"b"}])", "--files-json: entry 0 missing name or workspace_path"},
  };
  // Compares only the beginning, since the parser's own words may follow it. Entries are numbered
  // from 0, so in the third row the second one is named as entry 1.
  for (const auto& test : bad) {
    auto parsed = parse_file_refs(test.text);
    ASSERT_FALSE(parsed) << test.text;
    EXPECT_TRUE(parsed.error().starts_with(test.error_start)) << parsed.error();
  }
}

// The whole text must be digits with at most one plus in front: "+7" gives 7 seconds, while "5s",
// " 5" and "++5" fall back to the default instead of being read in part.
TEST(EnvDuration, OnlyPositiveDecimalSecondsOverride) {
  const struct {
    std::optional<std::string> value;
    std::chrono::seconds expected;
  } cases[] = {
      {std::nullopt, 120s}, {"", 120s},  {"5", 5s},   {"+7", 7s},  {"0", 120s}, {"-3", 120s},
      {"abc", 120s},        {"5s", 120s}, {" 5", 120s}, {"1.5", 120s}, {"++5", 120s},
  };
  for (const auto& test : cases) {
    ScopedEnv env{{std::string(kIdleTimeoutVariable), test.value}};
    EXPECT_EQ(env_duration(kIdleTimeoutVariable, 120s), test.expected) << test.value.value_or("<unset>");
    EXPECT_EQ(ask_limits(OutputMode::raw).idle, test.expected);
  }
  ScopedEnv unset{{std::string(kIdleTimeoutVariable), std::nullopt}, {std::string(kCeilingVariable), "60"}};
  // The limit for the whole ask depends on the output mode: with the ceiling variable at 60,
  // buffered output gets 130 seconds and streaming 7230, while the ceiling itself is 60.
  EXPECT_EQ(ask_limits(OutputMode::buffered).whole_ask, 130s);
  EXPECT_EQ(ask_limits(OutputMode::stream).whole_ask, 7230s);
  EXPECT_EQ(ask_limits(OutputMode::stream).ceiling, 60s);
}

TEST(GatewayRequest, BodyHeadersAndAddress) {
  // The slashes ending the domain must be dropped before the path is added, so none are doubled in
  // the URL.
  const identity::Bundle short_code{.domain = "https://gw.example///", .vkr_key = "kr_abc"};
  GatewayAsk ask{.prompt = "hi \xff", .thread_id = "t", .model = "", .images = {}, .files = {}};
  auto request = gateway_request(short_code, ask);
  EXPECT_EQ(request.url, "https://gw.example/agent/chat/stream");
  EXPECT_EQ(request.headers, (base::http::Headers{{"Authorization", "Bearer kr_abc"},
                                                  {"Content-Type", "application/json"},
                                                  {"Accept", "text/event-stream"}}))
      << "no container header without a container";
  // The empty model, images and files are left out altogether, and the byte FF, which is not
  // UTF-8, goes out as U+FFFD. The body is compared as text, so the order of its fields counts.
  EXPECT_EQ(request.body, "{\"channel\":\"kestrelon-cli\",\"message\":\"hi \xEF\xBF\xBD\",\"thread_id\":\"t\"}");

  ask.model = "m";
  ask.images = {{.base64_data = "QQ==", .media_type = "image/png"}};
  ask.files = {{.name = "a", .workspace_path = "w", .mime_type = "", .size = 0}};
  // Inside a file entry an empty type and a size of 0 are written out, unlike the empty fields at
  // the top level.
  EXPECT_EQ(gateway_body(ask),
            R"({"channel":"kestrelon-cli","files":[{"name":"a","workspace_path":"w","mime_type":"","size":0}],)"
            R"("images":[{"base64_data":"QQ==","media_type":"image/png"}],"message":"hi )" "\xEF\xBF\xBD"
            R"(","model":"m","thread_id":"t"})");
}

TEST(DefaultThread, IsTheUtcDate) {
  // 23:59:59 at -01:00 is 00:59:59 UTC on the next day, so the id carries the 15th although the
  // text says the 14th.
  const auto moment = base::time::parse_rfc3339("2026-12-14T23:59:59-01:00");
  ASSERT_TRUE(moment);
  EXPECT_EQ(default_thread_id(*moment), "kestrelon-cli-2026-12-15");
}

}  // namespace
}  // namespace tool::ask
