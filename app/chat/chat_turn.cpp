/*
 * Runs one chat turn from the page's arguments to a stored reply. run_chat_turn checks its input,
 * sees to the conversation row, prepares the images and writes the user message and an empty reply
 * before the tool starts. The tool's output then flows through ask_stream into a StreamContext,
 * whose text and rich content are written to that reply at the end. The store lock is taken in
 * short stretches and is not held while the tool runs. Errors before the launch are returned,
 * while a failed ask is recorded on the reply and still answered with the ids.
 */
#include "app/chat/chat_turn.h"

#include "app/chat/ask_run_handle.h"
#include "app/chat/ask_stream.h"
#include "app/chat/image_prepare.h"
#include "app/tool/paths.h"
#include "app/tool/spawn.h"
#include "app/log_targets.h"
#include "app/settings/active_binary.h"
#include "app/store/conversations.h"
#include "app/store/messages.h"
#include "base/control_text.h"
#include "base/log.h"
#include "base/time.h"
#include "base/utf8.h"
#include "base/uuid.h"

namespace app::chat {

namespace {

using platform::Json;

tool::CliError store_failure(const store::StoreError& error) { return tool::CliError::parse(error.message); }

// What one launch needs. It is built once per turn, so a retry sends exactly what the first
// attempt sent.
struct Prompt {
  std::vector<std::string> args;
  std::string stdin_text;
};

// The prompt travels on standard input, never on the command line, and the tool is told
// to take it exactly as sent: its piped-prompt rule would trim what the user typed.
Prompt ask_arguments(const std::string& conversation_id, const std::optional<std::string>& model,
                     const std::vector<image::Prepared>& images, const std::optional<std::string>& files_json,
                     const std::string& text) {
  // For conversation c1, model m and one image the arguments become: ask --raw-sse --prompt-stdin
  // --thread c1 --model m --image /d/a.png. Empty values leave out their flag as well.
  Prompt prompt{{"ask", "--raw-sse", "--prompt-stdin"}, text};
  if (!conversation_id.empty()) prompt.args.insert(prompt.args.end(), {"--thread", conversation_id});
  if (model && !model->empty()) prompt.args.insert(prompt.args.end(), {"--model", *model});
  for (const auto& prepared : images) {
    prompt.args.insert(prompt.args.end(), {"--image", base::utf8::decode_lossy(prepared.path.native())});
  }
  if (files_json && !files_json->empty()) prompt.args.insert(prompt.args.end(), {"--files-json", *files_json});
  return prompt;
}

// The conversation id and the model ride on the tool's command line and, from there, in
// the service's URLs: one the tool cannot take (a NUL cannot even be passed, a giant one
// is past the system's bound on an argument) would fail the launch after the rows were
// written, so it is refused before anything is.
std::expected<void, tool::CliError> check_tool_arguments(const ChatSendArgs& args) {
  const auto check = [](std::string_view what, std::string_view text) -> std::expected<void, tool::CliError> {
    auto checked = base::control_text::check_entry(what, text);
    if (!checked) return std::unexpected(tool::CliError::parse(std::move(checked.error())));
    return {};
  };
  // The id the turn is going to use. It is empty for a new conversation without a given id, where
  // the turn makes a UUID itself and nothing needs checking.
  const std::optional<std::string> conversation =
      args.create_new ? args.new_conversation_id : std::optional(args.conversation_id);
  if (conversation) {
    if (auto fit = check("a conversation id", *conversation); !fit) return fit;
  }
  if (args.model) {
    if (auto fit = check("a model", *args.model); !fit) return fit;
  }
  // Image entries are only searched for a NUL; what --image later gets is the path that
  // image::prepare answers.
  for (const std::string& image : args.images) {
    if (image.find('\0') != std::string::npos) {
      return std::unexpected(tool::CliError::parse("an image path cannot hold a NUL"));
    }
  }
  return {};
}

Json ids(const std::string& conversation_id, const std::string& message_id) {
  return Json{{"conversation_id", conversation_id}, {"message_id", message_id}};
}

// The quitting flag is read under the lock that guards the table, so no turn can slip in between
// the flag and the table. A late turn is not refused: its handle is flagged, and attach sends
// SIGTERM as soon as the tool has started. An older handle for the same conversation is replaced.
void register_run(AppState& state, const std::string& conversation_id, const std::shared_ptr<AskRunHandle>& handle) {
  std::lock_guard lock(state.runs_mutex);
  if (state.quitting) handle->stop_requested.store(true);
  state.runs[conversation_id] = handle;
}

// Only this turn's own handle goes: a later turn on the same conversation that replaced
// it stays registered, and so stoppable.
void unregister_run(AppState& state, const std::string& conversation_id, const std::shared_ptr<AskRunHandle>& handle) {
  std::lock_guard lock(state.runs_mutex);
  if (auto found = state.runs.find(conversation_id); found != state.runs.end() && found->second == handle) {
    state.runs.erase(found);
  }
}

// A missing number becomes null, so the key stays in the debug record.
nlohmann::json optional_number(const std::optional<std::uint64_t>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

// An empty tool_path or data_dir in the services falls back to the active binary and the usual
// data folder. debug_log must not be null, and create_remote_thread must be set when a titled
// conversation is created.
std::expected<ChatSendResult, tool::CliError> run_chat_turn(platform::App& app, AppState& state, ChatSendArgs args,
                                                           const TurnServices& services) {
  debuglog::DebugLog& debug_log = *services.debug_log;

  // 1. The tool.
  const std::optional<std::filesystem::path> tool =
      services.tool_path ? services.tool_path() : settings::resolve_active_bin();
  if (!tool) return std::unexpected(tool::CliError::not_installed());
  if (auto fit = check_tool_arguments(args); !fit) return std::unexpected(std::move(fit.error()));

  // 2. Ids.
  const std::string user_message_id = base::uuid_v4();
  // Made before anything is stored, because the row, the page events and the debug records of the
  // reply all carry this id.
  const std::string agent_message_id = base::uuid_v4();

  // 3. The conversation row, after the remote thread of a new titled conversation.
  std::string conversation_id;
  if (args.create_new) {
    const std::string title = args.new_title.value_or("");
    conversation_id = args.new_conversation_id ? *args.new_conversation_id : base::uuid_v4();
    // The remote thread comes first, so its failure returns before a local row exists. Without a
    // title no remote thread is made at this point.
    if (!title.empty()) {
      if (auto created = services.create_remote_thread(app, conversation_id, title); !created) {
        return std::unexpected(tool::CliError::parse("create thread failed: " + created.error().text()));
      }
    }
    // Locked only after the remote call, which could otherwise keep other users of the store
    // waiting. The guard ends with this branch, before the images are prepared.
    auto guard = state.store->lock();
    if (!guard) return std::unexpected(store_failure(guard.error()));
    if (auto row = store::create_conversation(guard->connection(), conversation_id, title, base::time::now_ms());
        !row) {
      return std::unexpected(store_failure(row.error()));
    }
  } else {
    // The create call below also covers an id that has no local row yet.
    conversation_id = args.conversation_id;
    auto guard = state.store->lock();
    if (!guard) return std::unexpected(store_failure(guard.error()));
    // An existing row, its title included, stays as it is.
    (void)store::create_conversation(guard->connection(), conversation_id, "", base::time::now_ms());
  }

  // 4. Images.
  const std::optional<std::filesystem::path> data_dir = services.data_dir ? services.data_dir() : tool::paths::data_dir();
  const std::filesystem::path image_folder = data_dir ? *data_dir / "chat-images" : "chat-images";
  std::vector<image::Prepared> prepared;
  std::vector<store::Attachment> attachments;
  for (const std::string& entry : args.images) {
    // The two lists run in step: the tool gets the prepared path and the stored message records
    // the same one, not the entry the page sent.
    prepared.push_back(image::prepare(entry, image_folder));
    attachments.push_back({base::utf8::decode_lossy(prepared.back().path.native()), prepared.back().media_type});
  }

  // 5. The user message and the empty reply.
  {
    auto guard = state.store->lock();
    if (!guard) return std::unexpected(store_failure(guard.error()));
    auto& connection = guard->connection();
    // Counted before the user message is added; afterwards the count would be at least 1 and the
    // first message could never give the title.
    if (auto count = store::user_message_count(connection, conversation_id); count && *count == 0) {
      if (const std::string title = store::title_from_text(args.text); !title.empty()) {
        (void)store::rename_conversation(connection, conversation_id, title);
      }
    }
    // Both rows share this time, so created_at alone does not put the question before its answer.
    const std::int64_t now = base::time::now_ms();
    store::Message user{.id = user_message_id,
                        .conversation_id = conversation_id,
                        .role = "user",
                        .content = args.text,
                        .status = "complete",
                        .created_at = now,
                        .attachments = attachments};
    if (auto added = store::add_message(connection, user); !added) return std::unexpected(store_failure(added.error()));
    // The reply is stored as streaming before the tool starts. If the application dies during the
    // turn, the row is still there for open_app_store to mark at the next start.
    store::Message agent{.id = agent_message_id,
                         .conversation_id = conversation_id,
                         .role = "agent",
                         .content = "",
                         .status = "streaming",
                         .created_at = now};
    if (auto added = store::add_message(connection, agent); !added) {
      return std::unexpected(store_failure(added.error()));
    }
  }

  // 6. The stream's state.
  StreamContext context{.emit = emit_to_all(app),
                        .debug_log = &debug_log,
                        .conversation_id = conversation_id,
                        .message_id = agent_message_id};
  std::optional<std::string> files_json;
  if (!args.files.empty()) {
    // Two files give [{...},{...}]. Without files the optional stays empty and --files-json is
    // left out.
    files_json = "[";
    for (std::size_t i = 0; i < args.files.size(); ++i) {
      if (i != 0) *files_json += ",";
      *files_json += base::json::write_text(args.files[i]);
    }
    *files_json += "]";
  }
  debug_log.log("send", conversation_id, agent_message_id,
                {{"model", args.model ? nlohmann::json(*args.model) : nlohmann::json(nullptr)},
                 {"images", args.images.size()},
                 {"files", args.files.size()},
                 {"create_new", args.create_new},
                 {"text_len", args.text.size()}});

  // 7. Registered so the stop command can find it.
  const auto handle = std::make_shared<AskRunHandle>();
  // Registered before the launch, so a stop that arrives while there is no process yet still finds
  // the handle; the flag it sets is acted on by attach.
  register_run(state, conversation_id, handle);

  // 8-10. The ask, with one retry when the first could not connect before any text.
  const Prompt prompt = ask_arguments(conversation_id, args.model, prepared, files_json, args.text);
  // One run of the tool, with its output fed to ask_stream as it arrives. detach follows each run
  // because the pid is no longer the tool's once it is reaped. Between two attempts a stop
  // therefore signals nothing, and the second attach picks up its flag instead.
  const auto attempt = [&]() -> std::expected<void, tool::CliError> {
    tool::spawn::RunOptions options;
    options.stdin_text = prompt.stdin_text;
    auto result = tool::spawn::stream(
        tool->native(), prompt.args, [&](std::string_view piece) { ask_stream(context, piece); },
        [&](std::uint32_t pid) { handle->attach(pid); }, options);
    handle->detach();
    return result;
  };
  std::expected<void, tool::CliError> outcome = attempt();
  // Retried only when no reply text has arrived, since a second run would append its text to the
  // first one's. A requested stop also rules it out, as it would start the tool the user just
  // ended.
  if (!outcome && context.reply_text.empty() && !handle->stop_requested.load() && is_connect_error(outcome.error())) {
    // Input left over from the broken stream must not run into the first event of the new one.
    context.parser = SseParser{};
    base::log::info(log_targets::kChatTurn, "emit", {{"action", "chat_reconnecting"}});
    context.emit("chat:reconnecting", ids(conversation_id, agent_message_id));
    outcome = attempt();
  }

  // 11.
  unregister_run(state, conversation_id, handle);

  // 12. The stored reply and the end event, under one store lock.
  auto guard = state.store->lock();
  if (!guard) return std::unexpected(store_failure(guard.error()));
  auto& connection = guard->connection();
  const RichContent rich = context.rich->snapshot();
  // A reply of white space alone counts as no text, but the text itself is stored untrimmed.
  const bool has_text = !tool::trim_white_space(context.reply_text).empty();
  const std::optional<std::string> thinking =
      rich.thinking.empty() ? std::nullopt : std::optional<std::string>(rich.thinking);
  const std::optional<std::vector<nlohmann::json>> tool_calls =
      rich.tool_calls.empty() ? std::nullopt : std::optional(rich.tool_calls);
  const nlohmann::json sizes{{"content_bytes", context.reply_text.size()},
                             {"thinking_bytes", rich.thinking.size()},
                             {"thinking_ms", optional_number(rich.thinking_ms)},
                             {"tool_calls", rich.tool_calls.size()}};

  // The tool's result decides before the stop flag does: a stop that comes after the tool has
  // finished well still leaves a complete reply.
  if (outcome) {
    // A run that succeeded with no text, thinking or tool calls only gets an extra debug record;
    // it is stored as complete like the others.
    if (!thinking && !tool_calls && !has_text) {
      debug_log.log("handoff", conversation_id, agent_message_id, {{"content_bytes", context.reply_text.size()}});
    }
    if (auto updated = store::update_message_status(connection, agent_message_id, "complete", context.reply_text,
                                                    std::nullopt);
        !updated) {
      return std::unexpected(store_failure(updated.error()));
    }
    // Rich content is secondary here: failing to store it shows up as rich_persisted false and
    // does not fail the turn, unlike the status update above.
    const bool rich_persisted =
        store::set_message_rich_content(connection, agent_message_id, thinking, rich.thinking_ms, tool_calls)
            .has_value();
    nlohmann::json fields = sizes;
    fields["status"] = "complete";
    fields["rich_persisted"] = rich_persisted;
    debug_log.log("done", conversation_id, agent_message_id, fields);
    context.emit("chat:done", ids(conversation_id, agent_message_id));
    return ChatSendResult{conversation_id, agent_message_id};
  }

  const tool::CliError& error = outcome.error();
  const std::string message = error.message();
  const bool timeout = is_timeout(error);
  const bool stopped = handle->stop_requested.load();
  // A stop or a time limit gives incomplete, anything else failed. "connection refused" on both
  // attempts ends as failed, while "context deadline exceeded" ends as incomplete.
  const std::string status = stopped || timeout ? "incomplete" : "failed";
  base::log::info(log_targets::kChatTurn, "persisting partial",
                  {{"action", "chat_interrupted"},
                   {"stopped", stopped},
                   {"timeout", timeout},
                   {"has_text", has_text},
                   {"status", status}});
  // The error message is stored with the status. A failed update is only logged, so the page still
  // gets its end event below.
  if (auto updated = store::update_message_status(
          connection, agent_message_id, status,
          has_text ? std::optional<std::string>(context.reply_text) : std::nullopt, message);
      !updated) {
    base::log::error(log_targets::kChatTurn, "",
                     {{"action", "chat_interrupted"}, {"outcome", "persist_error"}, {"detail", updated.error().message}});
  }
  const bool rich_persisted =
      store::set_message_rich_content(connection, agent_message_id, thinking, rich.thinking_ms, tool_calls)
          .has_value();
  nlohmann::json fields = sizes;
  fields.update({{"status", status},
                 {"stopped", stopped},
                 {"timeout", timeout},
                 {"error", message},
                 {"rich_persisted", rich_persisted}});
  debug_log.log("interrupted", conversation_id, agent_message_id, fields);
  Json payload = ids(conversation_id, agent_message_id);
  payload.update(
      Json{{"message", message}, {"timeout", timeout}, {"stopped", stopped}, {"has_text", has_text}});
  context.emit("chat:interrupted", std::move(payload));
  // Answered as a result and not as an error: the rows exist, and chat:interrupted has already
  // told the page what went wrong.
  return ChatSendResult{conversation_id, agent_message_id};
}

// Holding the state by shared_ptr keeps it alive for the whole turn, however long the tool runs.
std::expected<ChatSendResult, tool::CliError> chat_send(commands::Context context, ChatSendArgs args,
                                                       std::shared_ptr<AppState> state) {
  return run_chat_turn(context.app, *state, std::move(args));
}

}  // namespace app::chat
