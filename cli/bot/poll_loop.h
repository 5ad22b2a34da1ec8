// The room bot's daemon loop: every few seconds each joined room is visited in name
// order: its member token kept fresh (refreshed, or reissued with the identity token
// when refused), its new messages handed to the handler one by one, the replies posted
// and the read position saved as it moves. Failures back off exponentially with jitter.
#pragma once

#include <chrono>
#include <cstdio>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "cli/bot/agent_config.h"
#include "cli/bot/message_handler.h"
#include "cli/bot/room_state.h"

namespace tool::bot {

using namespace std::chrono_literals;

inline constexpr std::chrono::seconds kRefreshWindow{5 * 3600};
inline constexpr int kMessagesPerPoll = 50;

struct PollSettings {
  std::chrono::milliseconds interval = 5s;
  std::chrono::milliseconds ceiling = 300s;
  std::chrono::milliseconds update_period = 6h;
  std::function<void()> update_hook;  // may be empty
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// One daemon session's identity, given to the handler-script backend.
struct PollSession {
  std::string agent_id;
  Config config;
  std::string session_id;
  std::string session_dir;
};

// Runs until `stop`; a stop during a sleep ends it at once and silently.
std::expected<void, std::string> poll_agent(std::stop_token stop, std::string_view agent_id,
                                            const PollSettings& settings);

// One visit of every room; the first failed room's error.
std::expected<void, std::string> tick_once(std::stop_token stop, const PollSession& session,
                                           const PollSettings& settings);

// One room: refresh, fetch, handle, post, save. The read position is saved after each
// message that ran the backend and at the end, never over a room left or joined again
// meanwhile; a message a stop cut short is not counted as read.
std::expected<void, std::string> tick_room(std::stop_token stop, const PollSession& session, RoomState room,
                                           const PollSettings& settings);

// base × 2^(n−1) capped at `ceiling`, ±20 % uniform jitter, never below 0.5 s.
std::chrono::nanoseconds backoff_delay(std::chrono::nanoseconds base, int failures, std::chrono::nanoseconds ceiling);
// The centre value without the jitter.
std::chrono::nanoseconds backoff_centre(std::chrono::nanoseconds base, int failures,
                                        std::chrono::nanoseconds ceiling);

// "20261215-043011" in local time.
std::string session_id_for(std::chrono::system_clock::time_point now);

// The skip line's view of a message: its first 60 bytes, "…" when longer, newlines as
// spaces, quoted.
std::string content_snippet(std::string_view content);

}  // namespace tool::bot
