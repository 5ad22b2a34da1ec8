/*
 * Answers the workspace and model requests from in-memory state, one ContainerState per container.
 * The routes share a single Containers object, and in_container hands each handler the state it
 * works on, so a model switched or a file uploaded by one request is seen by later ones for that
 * container. The model handlers look up the thread's choice, fall back to the default and describe
 * the result from a fixed table; the file handlers write and read a map from path to bytes.
 */
#include "devservice/workspace_routes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/percent.h"
#include "base/uuid.h"
#include "devservice/container_routes.h"
#include "devservice/multipart_form.h"
#include "devservice/request_parts.h"

namespace devservice {
namespace {

using nlohmann::json;

// Must be the id of an entry in kModels: threads without a choice resolve to it, and the lookup's
// result is then dereferenced without a null test.
constexpr std::string_view kDefaultModel = "smart-router";

struct Model {
  std::string_view id, alias, name, provider, tier;
  bool supports_image, featured;
};
// Ids and aliases share one lookup, so a text used twice across both columns would find the
// earlier row only. Replies list the models in this order.
constexpr Model kModels[] = {
    {"smart-router", "auto", "Auto", "smart-router", "standard", true, true},
    {"dev-large", "large", "Dev Large", "devservice", "premium", true, true},
    {"dev-small", "small", "Dev Small", "devservice", "budget", false, false},
};

// A thread appears in thread_models only after a switch; absence means the default model. The
// values are ids, never aliases.
struct ContainerState {
  std::map<std::string, std::string> thread_models;  // thread id → model id
  std::map<std::string, std::string> files;          // workspace path → bytes
};

// The match is exact: "large" and "dev-large" both give the second row, "Large" gives nullptr. The
// pointer refers to the constant table, so it stays valid.
const Model* find_model(std::string_view id_or_alias) {
  for (const Model& model : kModels) {
    if (model.id == id_or_alias || model.alias == id_or_alias) return &model;
  }
  return nullptr;
}

// For a chosen model the view points into the map's own string, so it must not be kept across a
// later switch of that thread.
std::string_view model_of(const ContainerState& state, const std::string& thread) {
  const auto chosen = state.thread_models.find(thread);
  return chosen == state.thread_models.end() ? kDefaultModel : std::string_view(chosen->second);
}

json describe(const Model& model) {
  return {{"model_id", model.id},        {"alias", model.alias},       {"name", model.name},
          {"description", nullptr},      {"provider", model.provider}, {"supports_image", model.supports_image},
          {"supports_video", false},     {"tier", model.tier},         {"source", nullptr},
          {"is_default", model.id == kDefaultModel}};
}

Reply catalogue(const RecordedRequest& request, ContainerState& state) {
  const std::string thread = query_value(request, "thread_id").value_or("");
  const std::string_view current = model_of(state, thread);
  json models = json::array(), featured = json::array(), more = json::array();
  // Each model lands in "models" and in exactly one of the other two lists: with this table, two
  // in "featured_models" and one in "more_models".
  for (const Model& model : kModels) {
    json entry = describe(model);
    entry["featured"] = model.featured;
    entry["is_current"] = model.id == current;
    models.push_back(entry);
    (model.featured ? featured : more).push_back(entry);
  }
  // The lookup cannot fail here, because model_of gives either the default or an id that
  // switch_model took from the table.
  json current_entry = describe(*find_model(current));
  current_entry["featured"] = find_model(current)->featured;
  current_entry["is_current"] = true;
  return json_reply(200, {{"models", models},
                          {"featured_models", featured},
                          {"more_models", more},
                          {"tiers", {{"premium", {{"label", "Premium"}}},
                                     {"standard", {{"label", "Standard"}}},
                                     {"budget", {{"label", "Budget"}}}}},
                          {"current", current_entry},
                          {"default_model", kDefaultModel},
                          {"is_override", state.thread_models.contains(thread)}});
}

Reply thread_model(const RecordedRequest& request, ContainerState& state) {
  const std::string thread = query_value(request, "thread_id").value_or("");
  json info = describe(*find_model(model_of(state, thread)));
  // Tells whether the thread has an entry, not whether its model differs: after switching to
  // "auto" this is true although the model is the default one.
  info["is_override"] = state.thread_models.contains(thread);
  info["default_model"] = kDefaultModel;
  return json_reply(200, info);
}

Reply switch_model(const RecordedRequest& request, ContainerState& state) {
  const auto body = json::parse(request.body, nullptr, false);
  // The order of the tests matters: on a const json object, operator[] with a missing key is
  // undefined, so contains has to come first.
  if (!body.is_object() || !body.contains("thread_id") || !body["thread_id"].is_string() || !body.contains("model") ||
      !body["model"].is_string()) {
    return json_reply(400, {{"error", "body must be {\"thread_id\": text, \"model\": text}"}});
  }
  const Model* model = find_model(body["model"].get<std::string>());
  if (model == nullptr) return json_reply(400, {{"error", "unknown model"}});
  const std::string thread = body["thread_id"];
  // The id is stored even when an alias was sent ("small" becomes "dev-small"), since catalogue
  // finds the current model by comparing ids.
  state.thread_models[thread] = model->id;
  return json_reply(200, {{"ok", true}, {"thread_id", thread}, {"model_id", model->id}});
}

Reply upload(const RecordedRequest& request, ContainerState& state) {
  auto form = read_form(header(request, "Content-Type").value_or(""), request.body);
  if (!form) return json_reply(400, {{"error", "bad multipart body: " + form.error()}});
  std::string folder;
  json uploaded = json::array();
  // Parts are taken in order, so a folder applies only to the files that follow it; the "path"
  // part has to come first.
  for (const FormPart& part : *form) {
    if (part.name == "path" && !part.file_name) folder = part.content;
    if (part.name != "files" || !part.file_name) continue;
    if (part.file_name->empty() || part.file_name->find('/') != std::string::npos) {
      return json_reply(400, {{"error", "a file name must be a plain name"}});
    }
    if (!folder.empty() && !folder.ends_with('/')) folder += '/';
    // Folder "web" or "web/" with file "x" gives the key "web/x", reported as "/web/x". Download
    // strips one leading slash and so arrives at this key again. A second upload to the same path
    // replaces the bytes.
    const std::string path = folder + *part.file_name;
    state.files[path] = std::string(part.content);
    uploaded.push_back({{"path", "/" + path}, {"name", *part.file_name}, {"size", part.content.size()}});
  }
  if (uploaded.empty()) return json_reply(400, {{"error", "no file under \"files\""}});
  return json_reply(200, {{"data", {{"uploaded", uploaded}}}});
}

// Sends 16 pieces of 16,384 bytes, filled with 'a' to 'p', each paired with a 150 ms pause:
// 262,144 bytes in about 2.4 s. kPieces must divide kSlowDownloadBytes evenly, or the total falls
// short of the constant.
Reply slow_download() {
  Reply reply{.status = 200, .headers = {{"Content-Type", "application/octet-stream"}}};
  constexpr std::size_t kPieces = 16;
  for (std::size_t i = 0; i < kPieces; ++i) {
    reply.chunks.emplace_back(std::chrono::milliseconds(150), std::string(kSlowDownloadBytes / kPieces, char('a' + i)));
  }
  return reply;
}

Reply download(const RecordedRequest& request, ContainerState& state) {
  std::string path = query_value(request, "path").value_or("");
  if (path.starts_with('/')) path.erase(0, 1);
  // The made-up names are matched before the stored files, so an upload under one of them is kept
  // but not served here.
  if (path == "dev/slow.bin") return slow_download();
  if (path == "dev/failing.bin") {
    return Reply{.status = 200,
                 .headers = {{"Content-Type", "application/octet-stream"}},
                 .body = std::string(64 * 1024, 'x'),
                 .drop_after_status = true};
  }
  const auto found = state.files.find(path);
  if (found == state.files.end()) return json_reply(404, {{"error", "file not found"}});
  return Reply{.status = 200, .headers = {{"Content-Type", "application/octet-stream"}}, .body = found->second};
}

}  // namespace

void install_workspace_routes(Server& server) {
  auto containers = std::make_shared<Containers<ContainerState>>();
  server.handle("GET", "/preview/chat/models", in_container(containers, catalogue));
  server.handle("GET", "/preview/chat/model", in_container(containers, thread_model));
  server.handle("POST", "/preview/chat/model", in_container(containers, switch_model));
  server.handle("POST", "/preview/api/fs/files/upload", in_container(containers, upload));
  server.handle("GET", "/preview/api/fs/files/download", in_container(containers, download));
  server.handle("POST", "/preview/api/preview/generate-token",
                in_container(containers, [origin = server.origin()](const RecordedRequest& request, ContainerState&) {
                  const auto body = json::parse(request.body, nullptr, false);
                  if (!body.is_object() || !body.contains("preview_id") || !body["preview_id"].is_string() ||
                      body["preview_id"].get<std::string>().empty()) {
                    return json_reply(400, {{"error", "body must be {\"preview_id\": text}"}});
                  }
                  std::string token = base::uuid_v4();
                  std::erase(token, '-');
                  const std::string id = body["preview_id"];
                  // The id is the caller's text, so it is percent-encoded before it joins the
                  // path.
                  return json_reply(200, {{"url", origin + "/preview/preview/" + base::percent::encode(id) + "?token=" + token}});
                }));
}

}  // namespace devservice
