/*
 * Turns one text frame from the socket into at most one page event, chosen by the frame's "type".
 * The helpers put empty values in place of missing or wrongly typed fields, so a task event may go
 * out with gaps, while a title update needs both its texts. Unreadable frames and other types are
 * dropped without a log line.
 */
#include "app/chat/sync_ws_frames.h"

#include "app/chat/outside_json.h"
#include "app/log_targets.h"
#include "base/log.h"

namespace app::chat::sync_ws {

namespace {

using nlohmann::json;

// Null when the key is missing or `object` is no object; a field present as JSON null gives a
// pointer to that null. The pointer leads into `object` and must not outlive it.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string text_at(const json& object, std::string_view key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The keys are all set even when `data` is null: the texts are then empty, eventData is null and
// timestamp is 0.
platform::Json progress_event(const json& data) {
  const json* event_data = member(data, "event_data");
  const json* timestamp = member(data, "timestamp");
  return platform::Json{{"runId", text_at(data, "run_id")},
                        {"label", text_at(data, "label")},
                        {"agentId", text_at(data, "target_agent")},
                        {"eventType", text_at(data, "event_type")},
                        {"eventData", event_data != nullptr ? platform::Json(*event_data) : platform::Json()},
                        {"timestamp", timestamp != nullptr && timestamp->is_number() ? timestamp->get<double>() : 0.0},
                        {"threadId", text_at(data, "thread_id")}};
}

}  // namespace

void handle_frame(const Emit& emit, std::string_view text) {
  const std::optional<json> frame = parse_outside_json(text);
  if (!frame) return;
  const std::string type = text_at(*frame, "type");
  const json* data = member(*frame, "data");

  if (type == "task_status" || type == "task_status_batch") {
    emit("chat:task_status", data != nullptr ? platform::Json(*data) : platform::Json());
    return;
  }
  if (type == "task_progress") {
    platform::Json event = progress_event(data != nullptr ? *data : json());
    // Logged first, because the emit below moves `event` away.
    base::log::info(log_targets::kChatSyncWs, "emit chat:task_progress",
                    {{"action", "sync_ws_task_progress"},
                     {"run_id", event["runId"].get<std::string>()},
                     {"agent", event["agentId"].get<std::string>()},
                     {"event", event["eventType"].get<std::string>()}});
    emit("chat:task_progress", std::move(event));
    return;
  }
  if (type == "thread:title_updated") {
    // "payload" wins whenever it is there, even as null.
    const json* payload = member(*frame, "payload");
    // The conditional yields a copy, which the reference keeps alive to the end of the block. With
    // a null payload and a title in "data", the null is picked, both texts come out empty and
    // nothing is emitted.
    const json& source = payload != nullptr ? *payload : (data != nullptr ? *data : json());
    const std::string thread_id = text_at(source, "thread_id");
    const std::string title = text_at(source, "title");
    if (thread_id.empty() || title.empty()) return;
    base::log::info(log_targets::kChatSyncWs, "emit", {{"action", "sync_ws_thread_title"}, {"thread_id", thread_id}, {"title", title}});
    emit("chat:thread_title", platform::Json{{"conversation_id", thread_id}, {"title", title}});
  }
}

}  // namespace app::chat::sync_ws
