// A 100-message thread with rich content (thinking, tool calls, actions, usage, files)
// as the message list handles it: the reply read by its strict record, every message
// mapped to the application's Message record and the answer written for the page,
// against a plain nlohmann parse and dump of the same reply. The ratio benchmark times
// both in the same iterations and reports mapped_over_plain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "app/threads/remote_message.h"
#include "app/threads/messages_response.h"

namespace {

std::string make_reply(std::size_t messages) {
  std::string text = R"({"messages":[)";
  for (std::size_t i = 0; i < messages; ++i) {
    if (i > 0) text += ',';
    if (i % 2 == 0) {
      text += fmt::format(
          R"({{"message_id":"m-{0:04}","thread_id":"t-1","role":"user","content":"Question {0}: how do I )"
          R"(read the config file and what does each key mean?","created_at":{1}}})",
          i, 1700000000000 + i);
      continue;
    }
    text += fmt::format(
        R"({{"message_id":"m-{0:04}","thread_id":"t-1","role":"assistant","content":"{2}","created_at":{1},)"
        R"("input_tokens":{3},"output_tokens":{4},"content_blocks":{{"thinking":"Let me look at the file first, )"
        R"(then explain the keys one by one.","thinking_duration_ms":{5},"tool_calls":[{{"id":"call-{0}",)"
        R"("name":"read_file","input":{{"path":"/etc/app/config.yaml"}},"status":"done","output":"port: 8080"}},)"
        R"({{"id":"call-{0}b","name":"grep","input":{{"pattern":"timeout"}},"status":"done"}}],)"
        R"("actions":[{{"kind":"open_file","path":"/etc/app/config.yaml"}},{{"kind":"copy","status":"done"}}],)"
        R"("files":[{{"name":"config.yaml","size":120}}]}},"metadata":{{"model":"model-large","usage":)"
        R"({{"input_tokens":{3},"output_tokens":{4}}},"cost":0.0123,"total_cost":0.02,"router":"default"}}}})",
        i, 1700000000000 + i,
        "The file has three keys. `port` is where the server listens, `timeout` is how long a request may take, "
        "and `log_level` picks how much is written. Change them and restart the service.",
        1200 + i, 300 + i, 800 + i);
  }
  text += R"(],"has_more":false,"oldest_id":"m-0000","newest_id":"m-0099"})";
  return text;
}

const std::string& reply_text() {
  static const std::string text = make_reply(100);
  return text;
}

// What chat_messages_list does with a 2xx body before the page gets it.
std::string decode_and_map(const std::string& text) {
  auto reply = base::json::read_text<app::threads::MessagesResponse>(text);
  if (!reply) return reply.error().message();
  const auto messages = app::threads::messages_from_remote(std::move(reply->messages));
  return base::json::write_text(messages, base::json::Keys::front_end);
}

std::string parse_and_dump(const std::string& text) { return nlohmann::json::parse(text).dump(); }

void BM_DecodeAndMap(benchmark::State& state) {
  const std::string& text = reply_text();
  for (auto _ : state) benchmark::DoNotOptimize(decode_and_map(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeAndMap)->Unit(benchmark::kMicrosecond);

void BM_PlainParseAndDump(benchmark::State& state) {
  const std::string& text = reply_text();
  for (auto _ : state) benchmark::DoNotOptimize(parse_and_dump(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainParseAndDump)->Unit(benchmark::kMicrosecond);

// Both alternate inside each iteration, so the ratio sees the same machine state.
void BM_MappedOverPlainRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& text = reply_text();
  Clock::duration mapped{};
  Clock::duration plain{};
  for (auto _ : state) {
    const auto start = Clock::now();
    auto answer = decode_and_map(text);
    const auto middle = Clock::now();
    auto dumped = parse_and_dump(text);
    const auto end = Clock::now();
    benchmark::DoNotOptimize(answer);
    benchmark::DoNotOptimize(dumped);
    mapped += middle - start;
    plain += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  state.counters["mapped_over_plain"] =
      std::chrono::duration<double>(mapped).count() / std::chrono::duration<double>(plain).count();
  state.counters["reply_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_MappedOverPlainRatio)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
