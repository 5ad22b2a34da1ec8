/*
 * Fetches the model catalogue and a thread's current model, and switches that model, each through
 * a request to the user's container. The functions that take a `commands::Context` only unpack the
 * application and call the one that does the work. That one first reads the container id from the
 * stored session and gives up before sending if it cannot, then lets `routed_request` send the
 * call and read the reply. The two reads log how their request ended; the switch logs nothing
 * here.
 */
#include "app/workspace/models.h"

#include "app/log_targets.h"
#include "app/workspace/routed_request.h"
#include "base/log.h"
#include "base/percent.h"

namespace app::workspace {

namespace {

using identity::ChatHttpError;

// The thread id goes through the query builder because it comes from the caller, while the paths
// are literals below: thread `t1` on `/chat/model` gives `/chat/model?thread_id=t1`.
std::string thread_query(std::string_view path, std::string_view thread_id) {
  return std::string(path) + "?" + base::percent::build_query({{"thread_id", thread_id}});
}

}  // namespace

std::expected<ModelsResponse, ChatHttpError> list_chat_models(platform::App& app, std::string_view thread_id) {
  auto container_id = read_container_id(app);
  // Without a container id there is nowhere to route the call, so the error goes straight back;
  // the log events below cover only calls that got as far as the request.
  if (!container_id) return std::unexpected(std::move(container_id.error()));
  auto reply = routed_request<ModelsResponse>(app, *container_id, "GET", thread_query("/chat/models", thread_id));
  if (!reply) {
    base::log::warn(log_targets::kWorkspaceModels, "model catalog fetch failed",
                    {{"action", "chat_models_list"}, {"outcome", "error"}, {"error", reply.error().text()}});
    return reply;
  }
  // The default is optional. A present one is logged as its JSON text, where a string keeps its
  // quotes, so it cannot be confused with the bare word used for an absent one.
  const std::string default_model = reply->default_model ? nlohmann::json(*reply->default_model).dump() : "none";
  base::log::info(log_targets::kWorkspaceModels, "model catalog fetched",
                  {{"action", "chat_models_list"},
                   {"outcome", "ok"},
                   {"total", reply->models.size()},
                   {"featured", reply->featured_models.size()},
                   {"more", reply->more_models.size()},
                   {"default_model", default_model},
                   {"is_override", reply->is_override}});
  return reply;
}

std::expected<CurrentModelInfo, ChatHttpError> get_chat_model(platform::App& app, std::string_view thread_id) {
  auto container_id = read_container_id(app);
  if (!container_id) return std::unexpected(std::move(container_id.error()));
  auto reply = routed_request<CurrentModelInfo>(app, *container_id, "GET", thread_query("/chat/model", thread_id));
  if (!reply) {
    base::log::warn(log_targets::kWorkspaceModels, "current model fetch failed",
                    {{"action", "chat_model_get"}, {"outcome", "error"}, {"error", reply.error().text()}});
    return reply;
  }
  base::log::info(log_targets::kWorkspaceModels, "current model fetched",
                  {{"action", "chat_model_get"},
                   {"outcome", "ok"},
                   {"model_id", reply->model_id},
                   {"is_override", reply->is_override},
                   {"default_model", reply->default_model}});
  return reply;
}

std::expected<nlohmann::json, ChatHttpError> set_chat_model(platform::App& app, const std::string& thread_id,
                                                            const std::string& model) {
  auto container_id = read_container_id(app);
  if (!container_id) return std::unexpected(std::move(container_id.error()));
  // The body is serialised once, before the first attempt, so a repeat after a session refresh
  // sends the same text. With plain JSON as the reply type, no field of the answer is checked.
  return routed_request<nlohmann::json>(app, *container_id, "POST", "/chat/model",
                                base::json::write_text(SwitchModelRequest{thread_id, model}));
}

std::expected<ModelsResponse, ChatHttpError> chat_models_list(commands::Context context, std::string thread_id) {
  return list_chat_models(context.app, thread_id);
}

std::expected<CurrentModelInfo, ChatHttpError> chat_model_get(commands::Context context, std::string thread_id) {
  return get_chat_model(context.app, thread_id);
}

std::expected<nlohmann::json, ChatHttpError> chat_model_set(commands::Context context, std::string thread_id,
                                                            std::string model) {
  return set_chat_model(context.app, thread_id, model);
}

}  // namespace app::workspace
