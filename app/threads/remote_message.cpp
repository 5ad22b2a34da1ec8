/*
 * Takes a service message apart into a Message without ever reporting an error. Small readers
 * answer none for a missing key or a value of the wrong type, and the mapping turns none into a
 * default where the field needs one. The take_ functions move arrays and the usage object out of
 * the message, so each of those keys can be taken only once. Push messages are also logged, after
 * the fields the log line reads have been set.
 */
#include "app/threads/remote_message.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/log_targets.h"
#include "base/log.h"

namespace app::threads {

namespace {

// Usage figures the service sometimes sends beside `usage` rather than inside it.
constexpr std::string_view kUsageKeys[] = {"cost",           "tool_cost",        "total_cost",
                                           "cache_read",     "cache_creation",   "reasoning_tokens",
                                           "oauth",          "router",           "cost_summary"};

using nlohmann::json;

// Answers null both for a missing key and for a value that is no object. A key holding JSON null
// still gives a pointer, so callers test the type as well. The pointer refers into the object and
// lasts no longer than it.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_at(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> non_empty_text_at(const json& object, std::string_view key) {
  auto text = text_at(object, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// A JSON integer (no fraction or exponent) that fits a signed 64-bit value.
std::optional<std::int64_t> int64_at(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  // Tested first because is_number_integer is true for unsigned values too. 9223372036854775808,
  // one above the signed maximum, gives none here; through the signed branch it would turn
  // negative.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> uint64_at(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Reached by integers stored as signed: 5 is accepted, -1 gives none.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

// The message is consumed: arrays and objects are moved out of it, not copied.
json* mutable_member(json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::vector<json>> take_non_empty_array(json& object, std::string_view key) {
  json* value = mutable_member(object, key);
  if (value == nullptr || !value->is_array() || value->empty()) return std::nullopt;
  // get_ref yields the stored array itself, so its elements move without a copy. The key stays
  // behind with an emptied array, and a second take would answer none.
  return std::move(value->get_ref<json::array_t&>());
}

// Object elements only; an action without a status of its own waits for the user.
std::optional<std::vector<json>> take_actions(json& blocks) {
  json* value = mutable_member(blocks, "actions");
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<json> actions;
  for (json& element : *value) {
    if (!element.is_object()) continue;
    // Only a missing key is filled in; a status that is present stays, even when it is null.
    if (!element.contains("status")) element["status"] = "pending";
    actions.push_back(std::move(element));
  }
  // An array with no objects in it, such as [1, "x"], thus ends as none, just like an empty one.
  if (actions.empty()) return std::nullopt;
  return actions;
}

// Earlier sources win: the usage object (or push_usage), then its sibling keys in metadata, then
// the message's own token counts. With push_usage {"cost": 1}, metadata cost 2 and tool_cost 3,
// and input_tokens 10 on the message, the result is cost 1, tool_cost 3, inputTokens 10.
std::optional<json> take_usage(const json& remote, json& metadata) {
  json usage = json::object();
  if (metadata.is_object()) {
    // A present `usage` key decides, even when it holds no object.
    json* start = mutable_member(metadata, "usage");
    if (start == nullptr) start = mutable_member(metadata, "push_usage");
    if (start != nullptr && start->is_object()) usage = std::move(*start);
    for (std::string_view key : kUsageKeys) {
      const json* value = member(metadata, key);
      if (value != nullptr && !value->is_null() && !usage.contains(key)) usage[std::string(key)] = *value;
    }
  }
  const std::pair<std::string_view, std::string_view> tokens[] = {{"input_tokens", "inputTokens"},
                                                                  {"output_tokens", "outputTokens"}};
  for (const auto& [from, to] : tokens) {
    // A count of zero or less is treated like a missing one, so no zero entry is written.
    const std::int64_t count = int64_at(remote, from).value_or(0);
    if (count > 0 && !usage.contains(to)) usage[std::string(to)] = count;
  }
  if (usage.empty()) return std::nullopt;
  return usage;
}

// The content and the agent's reply are logged by their length in bytes, not their text.
void log_push(const json& remote, const json& metadata, const store::Message& message) {
  const json* reply = member(metadata, "agent_reply");
  const std::int64_t reply_len = reply != nullptr && reply->is_string()
                                     ? static_cast<std::int64_t>(reply->get_ref<const std::string&>().size())
                                     : 0;
  base::log::info(log_targets::kRecords, "push message mapped",
                  {{"action", "map_push_message"},
                   {"role", text_at(remote, "role").value_or("")},
                   {"push_type", message.push_type.value_or("")},
                   {"task_label", message.task_label.value_or("")},
                   {"content_len", message.content.size()},
                   {"status", message.task_status.value_or("")},
                   {"push_title", message.push_title.value_or("")},
                   {"agent_reply_len", reply_len}});
}

}  // namespace

store::Message remote_message_to_local(json remote) {
  // Stands in for content_blocks or metadata when either is missing or no object. As a JSON null
  // it makes every reader below answer none, so no further checks are needed. Otherwise the two
  // references point into remote.
  json none;
  json* blocks_value = mutable_member(remote, "content_blocks");
  json& blocks = blocks_value != nullptr && blocks_value->is_object() ? *blocks_value : none;
  json* metadata_value = mutable_member(remote, "metadata");
  json& metadata = metadata_value != nullptr && metadata_value->is_object() ? *metadata_value : none;

  store::Message message;
  message.content = text_at(remote, "content").value_or("");
  // Anything but exactly "user", a missing role included, becomes "agent".
  message.role = text_at(remote, "role") == "user" ? "user" : "agent";
  message.status = "complete";
  message.actions = take_actions(blocks);
  message.thinking = non_empty_text_at(blocks, "thinking");
  message.thinking_raw = non_empty_text_at(blocks, "thinking_raw");
  message.thinking_duration_ms = uint64_at(blocks, "thinking_duration_ms");
  message.tool_calls = take_non_empty_array(blocks, "tool_calls");
  message.usage = take_usage(remote, metadata);
  message.model = text_at(metadata, "model");
  // Only a JSON boolean counts; 1 or "true" leaves the field at its default.
  if (const json* is_push = member(metadata, "is_push"); is_push != nullptr && is_push->is_boolean()) {
    message.is_push = is_push->get<bool>();
  }
  message.push_type = text_at(metadata, "push_type");
  message.task_label = text_at(metadata, "task_label");
  message.task_run_id = text_at(metadata, "run_id");
  message.task_status = text_at(metadata, "status");
  message.push_title = text_at(metadata, "push_title");
  message.spawned_tasks = take_non_empty_array(metadata, "spawned_tasks");
  message.file_blocks = take_non_empty_array(blocks, "files");
  // Comes after the push fields because the log reads them from the message. An empty push_type
  // string is enough to log, since only its presence is tested.
  if (message.is_push == true || message.push_type) log_push(remote, metadata, message);

  // id is consulted only when message_id is not a string: message_id 7 with id "a" gives "a", but
  // an empty message_id stays empty.
  message.id = text_at(remote, "message_id").value_or(text_at(remote, "id").value_or(""));
  message.conversation_id = text_at(remote, "thread_id").value_or("");
  message.created_at = int64_at(remote, "created_at").value_or(0);
  return message;
}

std::vector<store::Message> messages_from_remote(std::vector<json> remote) {
  std::vector<store::Message> messages;
  messages.reserve(remote.size());
  for (auto& element : remote) messages.push_back(remote_message_to_local(std::move(element)));
  return messages;
}

}  // namespace app::threads
