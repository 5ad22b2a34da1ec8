// The event-stream reader on one large event (about 1.5 MB of data, in data lines of
// 64 KiB, as a gateway splits a long whole-text event) fed in 4 KiB pieces, against the
// same bytes fed in one piece. Each byte is scanned once either way, so the ratio
// should stay near 1.
#include <benchmark/benchmark.h>

#include <string>

// The bench programs link the application's libraries, not the tool's: the reader's
// two sources are compiled in here.
#include "cli/ask/sse_line_splitter.cpp"
#include "cli/ask/sse_reply_reader.cpp"

namespace {

constexpr std::size_t kLineBytes = 64 * 1024;
constexpr std::size_t kLines = 23;  // about 1.5 MB in all
constexpr std::size_t kPieceBytes = 4096;

// {"type":"text_complete","text":"…", "pad1":"…", …}: one member per data line (the
// lines join with line feeds, which JSON reads as space).
std::string large_event() {
  std::string event = "data: {\"type\":\"text_complete\",\"text\":\"" + std::string(kLineBytes, 'a') + "\"\n";
  for (std::size_t i = 1; i < kLines; ++i) {
    event += "data: ,\"pad" + std::to_string(i) + "\":\"" + std::string(kLineBytes, 'b') + "\"\n";
  }
  return event + "data: }\n\n";
}

std::size_t read_in_pieces(const std::string& stream, std::size_t piece) {
  tool::ask::SseReplyReader reader;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    if (!reader.push(std::string_view(stream).substr(at, piece))) return 0;
  }
  (void)reader.finish();
  return reader.reply().size();
}

void BM_LargeEventInPiecesAgainstWhole(benchmark::State& state) {
  const std::string stream = large_event();
  double pieces_total = 0;
  double whole_total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t whole = read_in_pieces(stream, stream.size());
    const auto middle = std::chrono::steady_clock::now();
    const std::size_t pieces = read_in_pieces(stream, kPieceBytes);
    const auto end = std::chrono::steady_clock::now();
    if (whole != kLineBytes || pieces != kLineBytes) return state.SkipWithError("the event was not read whole");
    whole_total += std::chrono::duration<double>(middle - start).count();
    pieces_total += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
  }
  state.counters["event_bytes"] = static_cast<double>(stream.size());
  state.counters["pieces_over_whole"] = pieces_total / whole_total;
  state.SetBytesProcessed(static_cast<std::int64_t>(stream.size()) * state.iterations());
}

BENCHMARK(BM_LargeEventInPiecesAgainstWhole)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
