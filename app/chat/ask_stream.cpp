/*
 * Turns the output of a streaming ask into page events and log lines while it collects the reply.
 * ask_stream pushes each piece through the context's parser and hands every event that comes out
 * to one handler. The handlers share the StreamContext: reply text goes to reply_text, thinking
 * and tool calls go to the rich accumulator, and the last phase is remembered so that only changes
 * are announced. The classifiers at the end stand apart and look only at the message of a failed
 * run.
 */
#include "app/chat/ask_stream.h"

#include <algorithm>

#include "app/log_targets.h"
#include "base/ascii_case.h"
#include "base/log.h"

namespace app::chat {

namespace {

using platform::Json;

// Merges the lambdas into one visitor with a call operator per event type. ask_stream passes no
// catch-all, so an event type added to the variant without a handler does not compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

Json ids(const StreamContext& context) {
  return Json{{"conversation_id", context.conversation_id}, {"message_id", context.message_id}};
}

// The kind tells apart events that share one page event name: chat:thinking carries delta,
// complete, raw_delta and raw_complete, chat:tool carries start, complete and error.
Json kinded(std::string_view kind, const StreamContext& context) {
  Json payload{{"kind", kind}};
  payload.update(ids(context));
  return payload;
}

// Calling an empty std::function throws, so a context without an emitter still collects and logs
// but sends nothing.
void emit(const StreamContext& context, std::string_view event, Json payload) {
  if (context.emit) context.emit(event, std::move(payload));
}

void log_emit(std::string_view action) { base::log::info(log_targets::kChatAsk, "emit", {{"action", action}}); }
void log_emit(std::string_view action, base::log::Field field) {
  base::log::info(log_targets::kChatAsk, "emit", {{"action", action}, field});
}
void log_emit(std::string_view action, base::log::Field first, base::log::Field second) {
  base::log::info(log_targets::kChatAsk, "emit", {{"action", action}, first, second});
}

// A JSON value as a log field's text: a string as it is, anything else as its JSON.
std::string as_log_text(const nlohmann::json* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  // The default error handler throws on invalid UTF-8; replace substitutes the bad bytes, so
  // logging cannot break the stream.
  return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Null when the key is missing or the value is no object; a key holding JSON null gives a valid
// pointer. The result points into the object and lasts only as long as it does.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

void set_phase(StreamContext& context, StreamPhase phase) {
  // The first phase always passes, because an empty optional equals no phase. Later repeats are
  // dropped: three text events in a row announce responding once.
  if (context.phase == phase) return;
  context.phase = phase;
  const std::string_view name = phase_name(phase);
  log_emit("chat_phase", {"phase", name});
  context.debug_log->log("phase", context.conversation_id, context.message_id, {{"phase", name}});
  Json payload = ids(context);
  payload["phase"] = name;
  emit(context, "chat:phase", std::move(payload));
}

// Text implies the responding phase even when no phase event came first, and the phase event
// leaves before the chunk. A non-empty reply_text also rules out the turn's retry.
void on_text(StreamContext& context, const sse::Text& text) {
  set_phase(context, StreamPhase::responding);
  context.reply_text += text.text;
  log_emit("chat_chunk", {"bytes", text.text.size()});
  context.debug_log->log("chunk", context.conversation_id, context.message_id, {{"bytes", text.text.size()}});
  Json payload = ids(context);
  payload["delta"] = text.text;
  emit(context, "chat:chunk", std::move(payload));
}

void on_thinking_delta(StreamContext& context, const sse::ThinkingDelta& delta) {
  context.rich->append_thinking(delta.text);
  log_emit("chat_thinking_delta", {"bytes", delta.text.size()});
  context.debug_log->log("thinking_delta", context.conversation_id, context.message_id,
                         {{"bytes", delta.text.size()}});
  Json payload = kinded("delta", context);
  payload["delta"] = delta.text;
  emit(context, "chat:thinking", std::move(payload));
}

// Text and duration are each optional. A missing one is left out of the page payload, while the
// debug record always has its keys, with a null duration or 0 bytes.
void on_thinking_complete(StreamContext& context, const sse::ThinkingComplete& done) {
  context.rich->complete_thinking(done.thinking, done.duration_ms);
  if (done.duration_ms) {
    log_emit("chat_thinking_complete", {"duration_ms", *done.duration_ms});
  } else {
    log_emit("chat_thinking_complete");
  }
  const std::size_t bytes = done.thinking ? done.thinking->size() : 0;
  context.debug_log->log("thinking_complete", context.conversation_id, context.message_id,
                         {{"bytes", bytes},
                          {"has_text", done.thinking && !done.thinking->empty()},
                          {"duration_ms", done.duration_ms ? nlohmann::json(*done.duration_ms) : nlohmann::json()}});
  Json payload = kinded("complete", context);
  if (done.thinking) payload["thinking"] = *done.thinking;
  if (done.duration_ms) payload["duration_ms"] = *done.duration_ms;
  emit(context, "chat:thinking", std::move(payload));
}

// Unlike on_thinking_delta this leaves the accumulator alone: raw thinking reaches the page but
// does not become part of the rich content stored with the reply.
void on_thinking_raw_delta(StreamContext& context, const sse::ThinkingRawDelta& delta) {
  log_emit("chat_thinking_raw_delta", {"bytes", delta.text.size()});
  context.debug_log->log("thinking_raw_delta", context.conversation_id, context.message_id,
                         {{"bytes", delta.text.size()}});
  Json payload = kinded("raw_delta", context);
  payload["delta"] = delta.text;
  emit(context, "chat:thinking", std::move(payload));
}

void on_thinking_raw_complete(StreamContext& context, const sse::ThinkingRawComplete& done) {
  const std::size_t bytes = done.thinking ? done.thinking->size() : 0;
  log_emit("chat_thinking_raw_complete", {"bytes", bytes});
  context.debug_log->log("thinking_raw_complete", context.conversation_id, context.message_id, {{"bytes", bytes}});
  Json payload = kinded("raw_complete", context);
  if (done.thinking) payload["thinking"] = *done.thinking;
  emit(context, "chat:thinking", std::move(payload));
}

// The data of all three kinds goes to the accumulator whole, before the kind is looked at.
void on_tool(StreamContext& context, const sse::Tool& tool) {
  context.rich->add_tool_call(tool.data);
  const nlohmann::json* name = member(tool.data, "tool_name");
  const std::string tool_text = as_log_text(name);
  // The log line takes a name of any JSON type, the debug record only a string: a tool_name of 7
  // is logged as "7" there and as an empty string here.
  const std::string tool_field = name != nullptr && name->is_string() ? tool_text : std::string();
  std::string_view kind;
  switch (tool.kind) {
    case sse::ToolKind::start:
      kind = "start";
      log_emit("chat_tool_start", {"tool", tool_text});
      context.debug_log->log("tool_start", context.conversation_id, context.message_id, {{"tool", tool_field}});
      break;
    case sse::ToolKind::complete: {
      kind = "complete";
      const nlohmann::json* success = member(tool.data, "success");
      log_emit("chat_tool_complete", {"tool", tool_text}, {"success", as_log_text(success)});
      context.debug_log->log("tool_complete", context.conversation_id, context.message_id,
                             {{"tool", tool_field}, {"success", success ? *success : nlohmann::json()}});
      break;
    }
    case sse::ToolKind::error:
      kind = "error";
      log_emit("chat_tool_error");
      context.debug_log->log("tool_error", context.conversation_id, context.message_id, {{"tool", tool_field}});
      break;
  }
  Json payload = kinded(kind, context);
  payload["data"] = tool.data;
  emit(context, "chat:tool", std::move(payload));
}

void on_meta(StreamContext& context, const sse::Meta& meta) {
  if (meta.cumulative_cost) {
    log_emit("chat_meta", {"cumulative_cost", *meta.cumulative_cost});
  } else {
    log_emit("chat_meta");
  }
  Json payload = ids(context);
  payload["usage"] = meta.usage;
  if (meta.cumulative_cost) payload["cumulative_cost"] = *meta.cumulative_cost;
  emit(context, "chat:meta", std::move(payload));
}

// Sent with the conversation id alone, since a title belongs to the thread and not to one reply.
// Nothing is collected in the context.
void on_title(StreamContext& context, const sse::ThreadTitle& title) {
  log_emit("chat_thread_title", {"title", title.title});
  emit(context, "chat:thread_title", Json{{"conversation_id", context.conversation_id}, {"title", title.title}});
}

// The action sits under its own key, so its fields cannot collide with the ids.
void on_action(StreamContext& context, const sse::ActionRequest& request) {
  log_emit("chat_action_request");
  Json payload{{"action", request.action}};
  payload.update(ids(context));
  emit(context, "chat:action_request", std::move(payload));
}

std::string lower_display_text(const tool::CliError& error) {
  return base::ascii_lower(error.message());
}

// Plain substring search over text that is already lower case, so a part with a capital letter
// would never match.
bool contains_any(const std::string& text, std::initializer_list<std::string_view> parts) {
  return std::ranges::any_of(parts, [&](std::string_view part) { return text.find(part) != std::string::npos; });
}

}  // namespace

// Keeps a reference to the application, which must outlive the returned function and every context
// that holds it.
Emit emit_to_all(platform::App& app) {
  return [&app](std::string_view event, platform::Json payload) { app.emit(std::string(event), std::move(payload)); };
}

void ask_stream(StreamContext& context, std::string_view piece) {
  for (const SseEvent& event : context.parser.push(piece)) {
    std::visit(Overloaded{
                   [&](const sse::Phase& e) { set_phase(context, e.phase); },
                   [&](const sse::Text& e) { on_text(context, e); },
                   [&](const sse::ThinkingDelta& e) { on_thinking_delta(context, e); },
                   [&](const sse::ThinkingComplete& e) { on_thinking_complete(context, e); },
                   [&](const sse::ThinkingRawDelta& e) { on_thinking_raw_delta(context, e); },
                   [&](const sse::ThinkingRawComplete& e) { on_thinking_raw_complete(context, e); },
                   [&](const sse::Tool& e) { on_tool(context, e); },
                   [&](const sse::Meta& e) { on_meta(context, e); },
                   [&](const sse::ThreadTitle& e) { on_title(context, e); },
                   [&](const sse::ActionRequest& e) { on_action(context, e); },
               },
               event);
  }
}

// "Dial TCP: connection refused" is lowered first and then matches twice over. A message can
// satisfy both classifiers: "dial tcp: i/o timeout" counts as a connect error and as a timeout.
bool is_connect_error(const tool::CliError& error) {
  return contains_any(lower_display_text(error), {"call gateway", "dial tcp", "no such host", "connection refused"});
}

bool is_timeout(const tool::CliError& error) {
  return contains_any(lower_display_text(error),
                      {"idle timeout", "context deadline", "deadline exceeded", "copy sse", "timeout"});
}

}  // namespace app::chat
