/*
 * Runs the daemon for one agent: each tick lists the joined rooms from disk and, room by room,
 * renews the member token if it is due, fetches messages after last_seq, passes them one at a time
 * to the message handler and posts the replies. The saved room is the state that outlasts a tick;
 * a visit works on its own copy and writes it back, and a write that finds the room gone ends the
 * visit quietly. last_seq moves only once a message is dealt with, which decides what is seen
 * again after a stop. Failed ticks stretch the pause between rounds.
 */
#include "cli/bot/poll_loop.h"

#include <algorithm>
#include <unistd.h>

#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "base/go_format.h"
#include "base/time.h"
#include "cli/bot/chatroom_client.h"
#include "cli/config/paths.h"

namespace tool::bot {

namespace {

using std::chrono::nanoseconds;

std::unexpected<std::string> poll_failure(std::string message) { return std::unexpected(std::move(message)); }

std::string local_time(std::int64_t unix_seconds) {
  return base::time::format_local(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unix_seconds)));
}

void line(std::FILE* stream, const std::string& text) {
  fmt::print(stream, "{}\n", text);
  // stdio buffers whole blocks when the stream is a file or a pipe; without the flush the daemon's
  // log would lag behind.
  std::fflush(stream);
}

// False when `stop` came first.
bool sleep_for(std::stop_token stop, nanoseconds duration) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  return !woken.wait_for(lock, stop, duration, [] { return false; });
}

Message to_handler_message(const RoomMessage& message, const std::string& room_id) {
  return Message{.room_id = room_id,
                 .seq = message.seq,
                 .sender_user_id = message.sender_user_id,
                 .sender_user_name = message.sender_user_name.value_or(""),
                 .via = message.via,
                 .type = message.type,
                 .content = message.content,
                 .reply_to_seq = message.reply_to_seq,
                 .reply_chain_depth = message.reply_chain_depth,
                 .created_at = message.created_at};
}

void log_decision(const PollSettings& settings, const RoomState& room, const Message& message,
                  const Decision& decision) {
  const std::string head = fmt::format("[{}] seq={} {}({})", room.room_id, message.seq, message.sender_user_id,
                                       message.via);
  // The error is tested first because should_reply is also true when a backend failed. A decision
  // with a reply logs nothing here; tick_room reports the post.
  if (decision.error) {
    line(settings.err, fmt::format("{} → backend error: {}", head, *decision.error));
  } else if (!decision.should_reply) {
    line(settings.out, fmt::format("{} → skip ({}): {}", head, decision.reason, content_snippet(message.content)));
  } else if (decision.silent) {
    line(settings.out, fmt::format("{} → [SILENT] (backend declined)", head));
  }
}

void log_undecodable(const PollSettings& settings, const RoomState& room, const ListedMessage& listed) {
  const std::string which = listed.seq ? fmt::format("seq={}", *listed.seq) : "a message without a readable seq";
  line(settings.err, fmt::format("[{}] {} → cannot be decoded, skipped: {}", room.room_id, which, listed.message.error()));
}

// Writes the room back while it is still joined. False when it was left or joined again
// during the visit: nothing is written and the visit ends.
std::expected<bool, std::string> write_back(const PollSession& session, const RoomState& room,
                                            const PollSettings& settings) {
  auto saved = save_joined_room(session.agent_id, room);
  if (saved) return true;
  // A room missing from disk is an outcome, not a failure: callers get three answers (written,
  // gone, error) and must test the expected before its bool.
  if (!saved.error().not_found) return poll_failure(saved.error().message);
  line(settings.out, fmt::format("[{}] {}; nothing written back", room.room_id, saved.error().message));
  return false;
}

// False when the room was left meanwhile.
std::expected<bool, std::string> reissue_via_identity(const PollSession& session, RoomState& room,
                                                      const Client& client, const PollSettings& settings) {
  auto identity = load_chatroom_identity(session.agent_id);
  if (!identity) return poll_failure(fmt::format("no platform identity on disk ({}); run room join again", identity.error().message));
  if (identity->token.empty()) return poll_failure("identity file empty; run room join again");
  auto issued = client.reissue_token(room.room_id, room.user_id, identity->token);
  if (!issued) return poll_failure("reissue with identity_token: " + issued.error().message);
  // room is the caller's copy, so a visit that goes on after this uses the new token at once.
  room.member_token = issued->token;
  room.expires_at = issued->expires_at;
  auto kept = write_back(session, room, settings);
  if (!kept) return poll_failure("save reissued token: " + kept.error());
  if (!*kept) return false;
  line(settings.out, fmt::format("[{}] recovered via identity_token reissue; exp={}", room.room_id,
                                 local_time(room.expires_at)));
  return true;
}

}  // namespace

nanoseconds backoff_centre(nanoseconds base, int failures, nanoseconds ceiling) {
  const int n = std::max(failures, 1);
  std::int64_t delay = base.count();
  for (int i = 1; i < n; ++i) {
    // Checked before doubling, since signed overflow is undefined. From a 5 s base, three failures
    // give 5, 10, 20 s; the seventh would give 320 s, and a 300 s ceiling holds it at 300.
    if (delay > std::numeric_limits<std::int64_t>::max() / 2) return ceiling;
    delay *= 2;
  }
  return nanoseconds(std::min(delay, ceiling.count()));
}

nanoseconds backoff_delay(nanoseconds base, int failures, nanoseconds ceiling) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const nanoseconds centre = backoff_centre(base, failures, ceiling);
  const double r = unit(generator);
  // r lies in [0, 1), so the jitter runs from -20% to +20% of the centre and daemons that failed
  // together drift apart: 20 s becomes 16 to 24 s. It is added after the cap, so a 300 s centre
  // can reach nearly 360 s.
  const nanoseconds jitter(static_cast<std::int64_t>((0.4 * r - 0.2) * static_cast<double>(centre.count())));
  return std::max(centre + jitter, nanoseconds(std::chrono::milliseconds(500)));
}

std::string session_id_for(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::string content_snippet(std::string_view content) {
  std::string snippet(content.substr(0, 60));
  if (content.size() > 60) snippet += "…";
  std::ranges::replace(snippet, '\n', ' ');
  return base::go::quote(snippet);
}

std::expected<void, std::string> tick_room(std::stop_token stop, const PollSession& session, RoomState room,
                                           const PollSettings& settings) {
  const Client client(room.server, stop);
  const std::int64_t now = base::time::now_s();
  // Also true for a token already past its expiry, where the difference is negative.
  if (room.expires_at - now < kRefreshWindow.count()) {
    auto refreshed = client.refresh_token(room.room_id, room.member_token);
    if (refreshed) {
      room.member_token = refreshed->token;
      room.expires_at = refreshed->expires_at;
      auto kept = write_back(session, room, settings);
      if (!kept) return poll_failure(kept.error());
      if (!*kept) return {};
      line(settings.out, fmt::format("[{}] token refreshed; exp={}", room.room_id, local_time(room.expires_at)));
    } else if (refreshed.error().token_rejected()) {
      auto reissued = reissue_via_identity(session, room, client, settings);
      if (!reissued) return poll_failure("token expired and reissue failed: " + reissued.error());
      if (!*reissued) return {};
    } else if (!refreshed.error().rate_limited()) {
      // The old token may still be valid, so the visit goes on with it; if it is not, the message
      // fetch below is refused and takes the reissue path. A rate limit passes without a log line.
      line(settings.err, fmt::format("[{}] refresh: {} (ignoring, retrying)", room.room_id, refreshed.error().message));
    }
  }

  auto messages = client.messages(room.room_id, room.member_token, room.last_seq, kMessagesPerPoll);
  if (!messages) {
    if (!messages.error().token_rejected()) return poll_failure(messages.error().message);
    auto reissued = reissue_via_identity(session, room, client, settings);
    if (!reissued) return poll_failure("token rejected and reissue failed: " + reissued.error());
    // After a reissue the page is still unread and last_seq unchanged, so the next tick fetches
    // the same messages with the token that reissue_via_identity saved.
    return {};
  }

  // This has to come before the identity below is built. If the lookup fails, the gate falls back
  // to my_name for whatever is missing, and the next visit tries again.
  if (!room.mention_key || room.mention_key->empty() || !room.user_name || room.user_name->empty()) {
    auto me = client.me(room.room_id, room.member_token);
    if (!me) {
      line(settings.err, fmt::format("[{}] /me lookup failed: {} (will retry)", room.room_id, me.error().message));
    } else {
      room.user_name = me->user_name;
      room.mention_key = me->mention_key;
      if (!me->user_id.empty()) room.user_id = me->user_id;
      line(settings.out, fmt::format("[{}] cached identity: user_name={} mention_key={}", room.room_id,
                                     *room.user_name, *room.mention_key));
    }
  }

  const Session handler_session{
      .bot_user_id = room.user_id, .session_id = session.session_id, .log_dir = session.session_dir};
  const BotIdentity identity{.user_id = room.user_id,
                             .user_name = room.user_name.value_or(""),
                             .mention_key = room.mention_key.value_or("")};
  for (const auto& listed : *messages) {
    // What a stop leaves unhandled is seen again on the next start.
    if (stop.stop_requested()) break;
    // Guards against a page that repeats messages already handled; answering one twice would post
    // twice.
    if (listed.seq && *listed.seq <= room.last_seq) continue;
    if (!listed.message) {
      log_undecodable(settings, room, listed);
      // Moving past it keeps one unreadable message from being fetched on every tick. Without a
      // seq the cursor stays, and the next message that has one carries it on.
      if (listed.seq) room.last_seq = *listed.seq;
      continue;
    }
    const RoomMessage& received = *listed.message;
    const Message message = to_handler_message(received, room.room_id);
    const Decision decision =
        process_with_identity(CallContext{.stop = stop}, session.config, handler_session, message, identity);
    // A backend or post that the stop cut short has not handled the message.
    if (decision.error && stop.stop_requested()) break;
    log_decision(settings, room, message, decision);
    if (!decision.reply.empty()) {
      auto posted = client.post_message(room.room_id, room.member_token, decision.reply, received.seq);
      // Breaking before last_seq moves leaves the message to the next start; a post that failed
      // for another reason falls through and counts as handled.
      if (!posted && stop.stop_requested()) break;
      if (!posted) {
        line(settings.err, fmt::format("[{}] post: {}", room.room_id, posted.error().message));
      } else {
        line(settings.out, fmt::format("[{}] seq={} → posted seq={} ({} chars)", room.room_id, received.seq, *posted,
                                       decision.reply.size()));
      }
    }
    // Handled at most once: a failed backend or post is logged, never retried. A message
    // that ran the backend is recorded at once; a run of skipped ones at the end.
    room.last_seq = received.seq;
    // A backend run, even a silent or failed one, is saved below, so a crash later in the page
    // does not run it again for this message.
    if (!decision.should_reply) continue;
    auto kept = write_back(session, room, settings);
    if (!kept) return poll_failure(kept.error());
    if (!*kept) return {};
  }
  // Saves what the loop kept only in memory: the seqs of skipped and unreadable messages and the
  // names from /me. It runs after a stop's break as well.
  auto kept = write_back(session, room, settings);
  if (!kept) return poll_failure(kept.error());
  return {};
}

std::expected<void, std::string> tick_once(std::stop_token stop, const PollSession& session,
                                           const PollSettings& settings) {
  auto rooms = list_rooms(session.agent_id);
  if (!rooms) return poll_failure(rooms.error().message);
  std::optional<std::string> first_error;
  for (auto& room : *rooms) {
    if (stop.stop_requested()) break;
    // Copied first, because room is moved from before the log line below needs the id.
    const std::string room_id = room.room_id;
    auto visited = tick_room(stop, session, std::move(room), settings);
    if (visited) continue;
    line(settings.err, fmt::format("[{}] tick error: {}", room_id, visited.error()));
    // A failing room does not keep the others from their visit, but one is enough to make the
    // whole tick count as failed and lengthen the pause for all rooms.
    if (!first_error) first_error = visited.error();
  }
  if (first_error) return poll_failure(std::move(*first_error));
  return {};
}

std::expected<void, std::string> poll_agent(std::stop_token stop, std::string_view agent_id,
                                            const PollSettings& settings) {
  // Read once per run: later edits of the config take effect at the next start, while rooms are
  // listed anew each tick.
  auto config = load_config(agent_id);
  if (!config) return poll_failure(fmt::format("load agent {}: {}", agent_id, config.error().message));
  line(settings.out, fmt::format("[{}] kestrelon daemon pid={} agent={} backend={}",
                                 base::time::format_local(std::chrono::system_clock::now()), ::getpid(), agent_id,
                                 config->backend));
  PollSession session{.agent_id = std::string(agent_id),
                      .config = std::move(*config),
                      .session_id = session_id_for(std::chrono::system_clock::now())};
  const auto dir = config::sessions_dir(agent_id) / session.session_id;
  if (auto made = config::make_private_dir(dir); !made) return poll_failure("create session dir: " + made.error().message);
  session.session_dir = dir.native();
  line(settings.out, fmt::format("  session_dir: {}", session.session_dir));

  const auto interval = settings.interval.count() > 0 ? settings.interval : std::chrono::milliseconds(5s);
  const auto ceiling = settings.ceiling.count() > 0 ? settings.ceiling : std::chrono::milliseconds(300s);
  auto next_update = std::chrono::steady_clock::now() + settings.update_period;
  int failures = 0;
  while (true) {
    if (stop.stop_requested()) {
      line(settings.out, "shutdown requested; exiting");
      return {};
    }
    if (settings.update_period.count() > 0 && std::chrono::steady_clock::now() > next_update) {
      // Set from now rather than from the missed moment, so a long tick or pause leads to one hook
      // call and not a burst to catch up.
      next_update = std::chrono::steady_clock::now() + settings.update_period;
      if (settings.update_hook) settings.update_hook();
    }
    auto ticked = tick_once(stop, session, settings);
    nanoseconds pause = interval;
    if (!ticked) {
      // Counts failures in a row; the first success sets it back to zero. With a 5 s interval the
      // first pause is 4 to 6 s, the second 8 to 12 s.
      ++failures;
      pause = backoff_delay(interval, failures, ceiling);
      line(settings.err, fmt::format("poll tick error (#{}): {} — sleeping {}", failures, ticked.error(),
                                     base::go::duration(std::chrono::round<std::chrono::milliseconds>(pause))));
    } else if (failures > 0) {
      line(settings.out, fmt::format("recovered after {} failure(s); resuming normal cadence", failures));
      failures = 0;
    }
    if (!sleep_for(stop, pause)) return {};
  }
}

}  // namespace tool::bot
