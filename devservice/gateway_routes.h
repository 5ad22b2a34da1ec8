// The agent gateway's routes ("/gateway"): the chat stream the tool's ask reads and
// the version text its nudge compares with.
//
//   POST /gateway/agent/chat/stream   a bearer key is required (401 without); the body
//                                     must be an object with a text "message" (400
//                                     otherwise). Streams a short reply as fragment
//                                     events, a word every `word_pause`, then the whole
//                                     text, then the end event,
//                                     and files the turn under the body's "thread_id"
//                                     with the AI routes (file_chat_turn), the body's
//                                     "files" with its prompt.
//   GET  /gateway/kestrelon/version   the version this build of the tool carries
//
// Tests script single cases over these with Server::script and build their streams
// from the event helpers below.
//
// Words in the prompt pick other replies, so the real programs can be driven end to
// end through cases a short reply cannot show:
//   dev:slow         a long reply, one word every kSlowWordPause, for a client to stop
//                    mid-stream; only the prompt is filed, as for a run that ended
//                    before it answered
//   dev:title=A_B    the stream opens with a thread_title event "A B", and a thread
//                    this turn opens is titled so (underscores stand for spaces)
// A thread opened without a title word is titled with the prompt's first line.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/server.h"

namespace devservice {

inline constexpr std::string_view kChatStreamPath = "/gateway/agent/chat/stream";
inline constexpr std::string_view kVersionPath = "/gateway/kestrelon/version";
inline constexpr std::chrono::milliseconds kSlowWordPause{50};
inline constexpr std::size_t kSlowReplyWords = 600;
// Tests want the short reply fast; a person watching it arrive wants it paced as read.
inline constexpr std::chrono::milliseconds kTestWordPause{5};
inline constexpr std::chrono::milliseconds kReadingWordPause{80};

void install_gateway_routes(Server& server, std::chrono::milliseconds word_pause = kTestWordPause);

// One event as the gateway frames it: an optional "event:" line, one "data:" line,
// an empty line.
std::string sse_event(std::string_view data, std::string_view name = {});
// {"type":<type>,"data":{"text":<text>}} as an event; the text JSON-encoded.
std::string text_event(std::string_view type, std::string_view text);
// {"type":"persistence_complete"}: the reply is stored and complete.
std::string end_event();

// The working service's reply to a prompt, and the events that carry it: a fragment
// per word, the whole text, the end event.
std::string agent_reply(std::string_view prompt);
std::vector<std::string> agent_reply_events(std::string_view prompt);

// What the prompt's dev: words ask for.
struct ReplyOptions {
  bool slow = false;
  std::string title;  // empty: no title word
};
ReplyOptions reply_options(std::string_view prompt);

}  // namespace devservice
