// Reading a ~1 MB thread-list reply by the strict record reader against parsing it into a
// nlohmann::json document and extracting the same structs by hand. The ratio benchmark
// times both in the same iterations and reports strict_over_dom (aim: at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json_record.h"

namespace bench {

// The target of both readers. The optional members are those where null has to stay distinct from
// a value; read_by_hand fills the same members, so a field added here needs a line there and in
// json_record to keep the comparison even.
struct Thread {
  std::string thread_id;
  std::string user_id;
  std::optional<std::string> title;
  std::string agent_id;
  std::optional<std::string> container_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::int64_t message_count = 0;
  bool is_pinned = false;
  std::optional<std::int64_t> pinned_at;
  std::optional<nlohmann::json> metadata;
};
constexpr auto json_record(base::json::For<Thread>) {
  using base::json::field;
  // is_pinned is the one field marked or_default; read_by_hand matches that by leaving the member
  // false when the key is missing.
  return base::json::record<Thread>(
      "RemoteThread", field<&Thread::thread_id>("thread_id"), field<&Thread::user_id>("user_id"),
      field<&Thread::title>("title"), field<&Thread::agent_id>("agent_id"),
      field<&Thread::container_id>("container_id"), field<&Thread::created_at>("created_at"),
      field<&Thread::updated_at>("updated_at"), field<&Thread::message_count>("message_count"),
      field<&Thread::is_pinned>("is_pinned").or_default(), field<&Thread::pinned_at>("pinned_at"),
      field<&Thread::metadata>("metadata"));
}

struct Reply {
  std::vector<Thread> threads;
};
constexpr auto json_record(base::json::For<Reply>) {
  return base::json::record<Reply>("ThreadsResponse", base::json::field<&Reply::threads>("threads"));
}

}  // namespace bench

namespace {

// Builds the reply text from the index alone, so each run reads the same bytes. Doubled braces in
// the format stand for literal ones. For i = 5 the record has thread_id "t-000005", message_count
// 5, is_pinned true and pinned_at 1700000600005; for i = 6 it has is_pinned false and pinned_at
// null. "stats" and "flags" have no member in Thread, so both readers also have to get past values
// they do not keep.
std::string make_reply(std::size_t threads) {
  std::string text = R"({"threads":[)";
  for (std::size_t i = 0; i < threads; ++i) {
    // The comma goes before each record but the first, since JSON allows none after the last.
    if (i > 0) text += ',';
    text += fmt::format(
        R"({{"thread_id":"t-{0:06}","user_id":"u-42","title":"Chat {0}","agent_id":"a-7","container_id":null,)"
        R"("created_at":{1},"updated_at":{2},"message_count":{3},"is_pinned":{4},"pinned_at":{5},)"
        R"("metadata":{{"tags":["a"]}},"stats":{{"tok":[12,34]}},"flags":[{{"beta":true}}]}})",
        i, 1700000000000 + i, 1700000500000 + i, i % 97, i % 5 == 0 ? "true" : "false",
        i % 5 == 0 ? std::to_string(1700000600000 + i) : std::string("null"));
  }
  text += "]}";
  return text;
}

// A missing key and a null both give nullopt; a value of another type makes get throw.
std::optional<std::string> optional_string(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

// The hand-written reading a strict reader replaces (no duplicate-key or integer-kind rules).
bench::Reply read_by_hand(const std::string& text) {
  // The whole text becomes a document tree before the first field is read. Malformed text throws
  // here, and a missing required key throws later from at().
  const auto document = nlohmann::json::parse(text);
  bench::Reply reply;
  const auto& threads = document.at("threads");
  reply.threads.reserve(threads.size());
  for (const auto& item : threads) {
    bench::Thread thread;
    thread.thread_id = item.at("thread_id").get<std::string>();
    thread.user_id = item.at("user_id").get<std::string>();
    thread.title = optional_string(item, "title");
    thread.agent_id = item.at("agent_id").get<std::string>();
    thread.container_id = optional_string(item, "container_id");
    thread.created_at = item.at("created_at").get<std::int64_t>();
    thread.updated_at = item.at("updated_at").get<std::int64_t>();
    thread.message_count = item.at("message_count").get<std::int64_t>();
    // A missing key keeps the default false, but a null would throw, unlike for pinned_at below.
    if (const auto pinned = item.find("is_pinned"); pinned != item.end()) thread.is_pinned = pinned->get<bool>();
    if (const auto at = item.find("pinned_at"); at != item.end() && !at->is_null()) {
      thread.pinned_at = at->get<std::int64_t>();
    }
    if (const auto metadata = item.find("metadata"); metadata != item.end() && !metadata->is_null()) {
      // Copies the subtree, because the document is const and is destroyed on return.
      thread.metadata = *metadata;
    }
    reply.threads.push_back(std::move(thread));
  }
  return reply;
}

// The text is built on the first call and shared by the benchmarks, which fetch it before their
// loops so that building it is not timed. A record takes about 280 bytes, so 3600 of them make
// about 1 MB.
const std::string& reply_text() {
  static const std::string text = make_reply(3600);
  return text;
}

void BM_StrictReader(benchmark::State& state) {
  const std::string& text = reply_text();
  for (auto _ : state) {
    auto reply = base::json::read_text<bench::Reply>(text);
    // A refused reply marks the benchmark as failed with the reader's own message, so a quick
    // refusal cannot pass for a fast read.
    if (!reply) state.SkipWithError(reply.error().message().c_str());
    benchmark::DoNotOptimize(reply);
  }
  // Iterations times text size lets the library report bytes per second, comparable with
  // BM_DomParseAndExtract.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictReader)->Unit(benchmark::kMillisecond);

void BM_DomParseAndExtract(benchmark::State& state) {
  const std::string& text = reply_text();
  for (auto _ : state) {
    auto reply = read_by_hand(text);
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DomParseAndExtract)->Unit(benchmark::kMillisecond);

// Both readers alternate inside each iteration, so the ratio sees the same machine state.
void BM_StrictOverDomRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& text = reply_text();
  Clock::duration strict{};
  Clock::duration dom{};
  for (auto _ : state) {
    const auto start = Clock::now();
    auto strict_reply = base::json::read_text<bench::Reply>(text);
    const auto middle = Clock::now();
    auto dom_reply = read_by_hand(text);
    const auto end = Clock::now();
    // Both replies live until the end of the iteration, so freeing them falls outside the two
    // spans. The document inside read_by_hand is freed before it returns and does count towards
    // `dom`.
    benchmark::DoNotOptimize(strict_reply);
    benchmark::DoNotOptimize(dom_reply);
    strict += middle - start;
    dom += end - middle;
    // The reported time is the strict read alone; the hand-written one shows up only in the ratio.
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  state.counters["strict_over_dom"] =
      std::chrono::duration<double>(strict).count() / std::chrono::duration<double>(dom).count();
  state.counters["reply_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_StrictOverDomRatio)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
