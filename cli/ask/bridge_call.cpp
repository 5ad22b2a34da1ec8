/*
 * Carries one ask from the request to the reply text or an error message. `call_gateway` fixes one
 * deadline for the whole ask, starts a BodyPump and takes its first event: a failure or a status
 * other than 200 ends the ask there, while a 200 leads to `copy_raw` or `read_reply`. Both loop
 * over the pump, waiting until the nearest deadline and then working out which limit it was. The
 * pump is a local of `call_gateway`, so returning early also ends the transfer and joins its
 * reader.
 */
#include "cli/ask/bridge_call.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "base/go_format.h"
#include "base/utf8.h"
#include "cli/ask/body_pump.h"

namespace tool::ask {

namespace {

using Clock = BodyPump::Clock;

constexpr std::size_t kErrorBodyBytes = 1024;
constexpr std::chrono::milliseconds kTransportGrace{1000};

std::unexpected<AskError> fail(std::string message) { return std::unexpected(AskError{std::move(message)}); }

std::string duration_text(std::chrono::milliseconds limit) { return base::go::duration(limit); }

// An error body goes into a one-line message: kept readable and on one line.
std::string one_line(std::string_view bytes) {
  // The cut counts bytes, so it may split a character; the lossy decoding that follows deals with
  // the broken end.
  std::string text = base::utf8::decode_lossy(bytes.substr(0, kErrorBodyBytes));
  // The parameter must be unsigned: as signed char, the bytes of non-ASCII UTF-8 text would be
  // negative, compare below 0x20 and turn into spaces.
  std::ranges::replace_if(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; }, ' ');
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The statuses with a fixed message answer without touching the body. Any other waits for one more
// event and quotes only that piece, so the detail stays empty when the body is empty, late or
// broken off.
std::unexpected<AskError> refused(BodyPump& pump, int status, Clock::time_point deadline) {
  if (status == 401 || status == 403) {
    return fail(fmt::format("gateway rejected ({}) — VKR may be revoked; ask your agent for a fresh CLI key", status));
  }
  if (status == 429) return fail("gateway rate-limited; back off and retry");
  std::string detail;
  if (auto event = pump.next(deadline)) {
    if (const auto* piece = std::get_if<BodyPump::Piece>(&*event)) detail = one_line(piece->bytes);
  }
  return fail(fmt::format("gateway returned {}: {}", status, detail));
}

std::expected<std::string, AskError> copy_raw(BodyPump& pump, Output& out, std::chrono::milliseconds idle,
                                              Clock::time_point ask_deadline) {
  for (;;) {
    // Taken afresh before each wait, so every piece renews it and time spent in `out.write` does
    // not count as idle.
    const auto idle_deadline = Clock::now() + idle;
    auto event = pump.next(std::min(idle_deadline, ask_deadline));
    if (!event) {
      if (ask_deadline <= idle_deadline) return fail("copy sse: context deadline exceeded");
      return fail(fmt::format("copy sse: idle timeout: no SSE data for {}", duration_text(idle)));
    }
    if (auto* piece = std::get_if<BodyPump::Piece>(&*event)) {
      if (auto written = out.write(piece->bytes); !written) return fail("copy sse: " + written.error());
      out.flush();
      continue;
    }
    // Relies on the pump's order of events: once the head has been taken, whatever is not a piece
    // is the End.
    const auto& end = std::get<BodyPump::End>(*event);
    if (end.body_error) return fail("copy sse: " + *end.body_error);
    return std::string();
  }
}

std::expected<std::string, AskError> read_reply(BodyPump& pump, const BridgeCall& call,
                                                Clock::time_point ask_deadline) {
  SseReplyReader::FragmentSink sink;
  // In buffered mode the sink stays empty and the text is only gathered in the reader. In stream
  // mode `call.out` is dereferenced here, so it must be set and must outlive the loop.
  if (call.mode == OutputMode::stream) {
    sink = [&out = *call.out](std::string_view text) -> std::expected<void, std::string> {
      if (auto written = out.write(text); !written) return std::unexpected("write reply: " + written.error());
      out.flush();
      return {};
    };
  }
  SseReplyReader reader(std::move(sink), call.debug_tap);
  const auto started = Clock::now();
  // The ceiling and the first idle limit count from here, after the head has arrived, whereas
  // `ask_deadline` has been running since before the request was sent.
  const auto ceiling_deadline = started + call.limits.ceiling;
  auto idle_deadline = started + call.limits.idle;
  for (;;) {
    const auto deadline = std::min({idle_deadline, ceiling_deadline, ask_deadline});
    auto event = pump.next(deadline);
    if (!event) {
      // Counts the reply text gathered so far, not the bytes received.
      const std::size_t got = reader.reply().size();
      // Compares with the minimum chosen above, so on a tie the whole ask is named first, then the
      // ceiling, then idleness. With the defaults, a buffered ask that falls silent after its head
      // ends here: its 120 s began before the idle limit's 120 s.
      if (deadline == ask_deadline) return fail("read SSE: context deadline exceeded");
      if (deadline == ceiling_deadline) {
        return fail(fmt::format("read SSE: exceeded {} ceiling — got {} bytes so far",
                                duration_text(call.limits.ceiling), got));
      }
      return fail(fmt::format("read SSE: no data for {} (stream idle) — got {} bytes so far",
                              duration_text(call.limits.idle), got));
    }
    if (auto* piece = std::get_if<BodyPump::Piece>(&*event)) {
      auto progress = reader.push(piece->bytes);
      if (!progress) return fail(std::move(progress.error().message));
      // Returns without waiting for the End; destroying the pump drops whatever the gateway still
      // sends.
      if (progress->done) return reader.reply();
      // A piece for which the reader counts no lines leaves the deadline where it was, so a
      // trickle of bytes alone does not keep the ask alive.
      if (progress->lines > 0) idle_deadline = Clock::now() + call.limits.idle;
      continue;
    }
    const auto& end = std::get<BodyPump::End>(*event);
    if (end.body_error) return fail("read SSE: " + *end.body_error);
    // The body closed normally but the reader never reported `done`; `finish` decides whether what
    // arrived counts as a reply.
    if (auto finished = reader.finish(); !finished) return fail(std::move(finished.error().message));
    return reader.reply();
  }
}

}  // namespace

std::expected<std::string, AskError> call_gateway(const identity::Bundle& bundle, const GatewayAsk& ask,
                                                  const BridgeCall& call) {
  const bool buffered = call.mode == OutputMode::buffered;
  // With the defaults this is min(130 s, 120 s) = 120 s for a buffered ask and 7230 s for the
  // streamed modes.
  const auto whole = buffered ? std::min(call.limits.whole_ask, call.limits.exchange) : call.limits.whole_ask;
  const auto ask_deadline = Clock::now() + whole;

  base::http::Request request = gateway_request(bundle, ask);
  // The deadline above is the limit, with its fixed wording; the transport's own limit,
  // a little later, only ends a transfer nobody waits for any more.
  request.time_limit = (buffered ? call.limits.exchange : call.limits.whole_ask) + kTransportGrace;
  // Must be set before the request is moved into the pump, which reads this token in its
  // constructor.
  request.stop = call.stop;
  BodyPump pump(std::move(request));

  auto first = pump.next(ask_deadline);
  if (!first) return fail("call gateway: context deadline exceeded");
  if (const auto* failed = std::get_if<BodyPump::Failed>(&*first)) return fail("call gateway: " + failed->message);
  const int status = std::get<base::http::Head>(*first).status;
  // An error body may take as long as the idle limit, but never longer than what is left of the
  // whole ask.
  if (status != 200) return refused(pump, status, std::min(ask_deadline, Clock::now() + call.limits.idle));
  if (call.mode == OutputMode::raw) return copy_raw(pump, *call.out, call.limits.idle, ask_deadline);
  return read_reply(pump, call, ask_deadline);
}

}  // namespace tool::ask
