// The AI API's routes ("/ai"): threads, messages, search, feedback, shares and runs,
// kept in memory for the life of the server, so the demo lists what it created. Any
// non-empty bearer token is accepted; the user is the token's `userInfoID` or `sub`
// claim when it has one, else "dev-user".
//
//   GET    /ai/api/zelto/threads?limit=N            {"threads": [...]}, pinned first, then by activity
//   POST   /ai/api/zelto/threads                    {"thread": {...}} (201); an existing id answers 409
//   PATCH  /ai/api/zelto/threads/{id}/title         {"title": "…"} → {"ok": true}
//   PATCH  /ai/api/zelto/threads/{id}/pin           {"pinned": bool} → {"ok": true}
//   DELETE /ai/api/zelto/threads/{id}               {"ok": true}; an unknown id answers 404
//   GET    /ai/api/zelto/threads/search?q=&limit=&offset=   titles and messages, case-insensitive
//   GET    /ai/api/zelto/messages?thread_id=&limit=&before= {"messages": [...], "has_more", …}
//   POST   /ai/api/zelto/messages/hide-for-regenerate       hides the message and every later one
//   POST   /ai/api/zelto/shares/message             {"share_id": "…"}
//   PUT    /ai/api/zelto/feedback                   stores one rating per message
//   DELETE /ai/api/zelto/feedback?thread_id=&message_id=
//   POST   /ai/api/zelto/feedback/batch-query       {"feedbacks": {message id: {...}}}
//   GET    /ai/api/zelto/chat/runs?thread_id=       {"has_active_run": false, "runs": []}
// One thread, "welcome", is there from the start with a question and a rich answer.
// The gateway files the turns it streams here (file_chat_turn), so a thread the agent
// answered is listed, searched and rated as on the hosted service.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "devservice/server.h"

namespace devservice {

void install_ai_routes(Server& server);

// A turn the gateway streamed, as the thread routes keep it.
struct ChatTurn {
  std::string thread_id;
  std::string prompt;
  std::optional<std::string> reply;  // none: the run ended before it answered
  std::string title;                 // the thread's title when this turn opens it
  nlohmann::json files = nlohmann::json::array();  // the files sent with the prompt, as sent
};

// Files `turn` with the AI routes installed on `server`: a new thread is created
// (titled turn.title), the prompt (with its files in content_blocks.files) and the reply
// become its newest messages. Does nothing when `server` has no AI routes.
void file_chat_turn(const Server& server, const ChatTurn& turn);

}  // namespace devservice
