/*
 * Runs a WebSocket conversation over a shared in-memory file store. Once installed, a session
 * loops in serve, which parses a frame and picks a helper by its type; a push takes over the same
 * session and reads its own frames until it ends, then the loop resumes. The store outlives the
 * sessions, since the installed handler and the caller of install_bridge_routes hold the same
 * shared pointer. Its mutex guards the file map, while the download hold is a separate atomic, so
 * files can change while a transfer waits.
 */
#include "devservice/bridge_routes.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/uuid.h"

namespace devservice {

namespace {

using nlohmann::json;

constexpr std::size_t kChunk = 1024 * 1024;

using Workspace = WorkspaceFiles;

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void send(WebsocketSession& session, const json& frame) { session.send({false, frame.dump()}); }

// A missing key and a value that is not a string both come back as an empty string, so callers
// test for emptiness alone and a malformed frame raises nothing here.
std::string text_of(const json& frame, const char* key) {
  const auto found = frame.find(key);
  return found != frame.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// One push: the frames after its upload_begin until the chunk with eof.
void receive_push(WebsocketSession& session, Workspace& workspace, const json& begin) {
  const auto id = text_of(begin, "id");
  const auto name = text_of(begin, "dest_name");
  std::string bytes;
  bool whole = false;
  while (auto message = session.receive()) {
    // Parsing with exceptions off turns bad JSON into a discarded value, which is not an object
    // and so is skipped. Frames of another type or id are dropped here too, not kept for serve.
    const auto frame = json::parse(message->data, nullptr, false);
    if (!frame.is_object() || text_of(frame, "type") != "upload_chunk" || text_of(frame, "id") != id) continue;
    // An error sent in place of data ends the push: nothing is stored and no ack goes out.
    if (!text_of(frame, "error").empty()) return;
    if (const auto data = text_of(frame, "data"); !data.empty()) {
      // Chunks are decoded one by one, so each must be complete base64 by itself; one that fails
      // drops all bytes gathered so far.
      auto decoded = base::base64::decode(data);
      if (!decoded) {
        return send(session, {{"type", "upload_ack"}, {"id", id}, {"ok", false}, {"error", "bad base64"}});
      }
      bytes += *decoded;
    }
    if (frame.value("eof", false)) {
      whole = true;
      break;
    }
  }
  // A client gone before its last chunk leaves no partial file.
  if (!whole) return;
  if (name.empty() || name.find("..") != std::string::npos) {
    return send(session, {{"type", "upload_ack"}, {"id", id}, {"ok", false}, {"error", "bad name"}});
  }
  // The size is read before the move below, which leaves bytes without a dependable length for the
  // ack.
  const auto size = bytes.size();
  // The store is touched once, after the last chunk, so a listing or download during the push
  // still sees the old file or none. A repeated name replaces what was there.
  workspace.put(name, std::move(bytes), now_s());
  send(session, {{"type", "upload_ack"}, {"id", id}, {"ok", true}, {"path", "workspace/uploads/" + name},
                 {"bytes", size}});
}

void send_listing(WebsocketSession& session, Workspace& workspace, const std::string& id) {
  json files = json::array();
  for (const auto& file : workspace.listing()) {
    files.push_back({{"path", file.path}, {"size", file.size}, {"mtime", file.mtime}});
  }
  send(session, {{"type", "workspace_listing"}, {"id", id}, {"files", files}});
}

// Works on the copy that get returns, so a put or remove during the transfer changes neither the
// announced size nor the bytes sent. A missing path is answered with one closing chunk and no
// download_begin.
void send_download(WebsocketSession& session, Workspace& workspace, const std::string& id, const std::string& path) {
  const auto found = workspace.get(path);
  if (!found) return send(session, {{"type", "download_chunk"}, {"id", id}, {"eof", true}, {"error", "no such file"}});
  const std::string& bytes = found->bytes;
  send(session, {{"type", "download_begin"}, {"id", id}, {"size", bytes.size()}});
  std::int64_t seq = 0;
  // A file of 2.5 MiB goes out as seq 0 and 1 with 1 MiB each and seq 2 with the remaining half,
  // then an empty eof chunk with seq 3. An empty file skips the loop and sends only the eof chunk,
  // with seq 0.
  for (std::size_t at = 0; at < bytes.size(); at += kChunk, ++seq) {
    send(session, {{"type", "download_chunk"}, {"id", id}, {"seq", seq},
                   {"data", base::base64::encode(std::string_view(bytes).substr(at, kChunk))}, {"eof", false}});
    // Waiting only after the first chunk leaves the client with a begun but unfinished download.
    if (at == 0) workspace.wait_while_held();
  }
  send(session, {{"type", "download_chunk"}, {"id", id}, {"seq", seq}, {"eof", true}});
}

// "exited 0: <output>", "timeout: command timed out", "denied: blocked by local exec policy"
std::string outcome_of(const json& result) {
  const auto status = text_of(result, "status");
  std::string line = status;
  const auto code = result.find("exit_code");
  // The code is added only for "exited" and only when it is an integer; otherwise the status
  // stands alone.
  if (status == "exited" && code != result.end() && code->is_number_integer()) line += " " + code->dump();
  // The first non-empty text wins, in the order error, stdout, stderr, so stderr is not shown when
  // stdout has content.
  std::string said = text_of(result, "error");
  if (said.empty()) said = text_of(result, "stdout");
  if (said.empty()) said = text_of(result, "stderr");
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  if (!said.empty()) line += ": " + said;
  return line;
}

// The daemon's hello carries its platform; the one-shot clients' does not.
bool is_daemon_hello(const json& hello) { return hello.contains("platform"); }

void ask_to_run(WebsocketSession& session, const BridgeAgent& agent, const std::string& id) {
  agent.report("the cloud agent asks the bridge to run `" + agent.command + "`");
  send(session, {{"type", "exec"}, {"id", id}, {"cmd", agent.command}, {"timeout_ms", 10000}});
}

void serve(WebsocketSession& session, Workspace& workspace, const std::optional<BridgeAgent>& agent) {
  std::string asked_id;
  while (auto message = session.receive()) {
    const auto frame = json::parse(message->data, nullptr, false);
    if (!frame.is_object()) continue;
    const auto type = text_of(frame, "type");
    const auto id = text_of(frame, "id");
    if (type == "hello" && text_of(frame, "client") == "kestrelon-cli") {
      send(session, {{"type", "hello_ack"}});
      // The assignment happens before the call, so asked_id already holds the id when the request
      // goes out. A second daemon hello overwrites it, and a late result for the earlier id is
      // then ignored.
      if (agent && is_daemon_hello(frame)) ask_to_run(session, *agent, asked_id = "agent-" + base::uuid_v4());
    } else if (type == "exec_result" && agent && !asked_id.empty() && id == asked_id) {
      agent->report("the cloud agent ran `" + agent->command + "` through the bridge: " + outcome_of(frame));
    } else if (type == "ping") {
      send(session, {{"type", "pong"}});
    } else if (type == "upload_begin") {
      receive_push(session, workspace, frame);
    } else if (type == "list_workspace") {
      send_listing(session, workspace, id);
    } else if (type == "download_request") {
      send_download(session, workspace, id, text_of(frame, "path"));
    }
  }
}

}  // namespace

void WorkspaceFiles::put(const std::string& path, std::string bytes, std::int64_t mtime) {
  std::lock_guard lock(mutex_);
  files_[path] = File{std::move(bytes), mtime};
}

std::optional<WorkspaceFiles::File> WorkspaceFiles::get(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

void WorkspaceFiles::remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

// The callback runs with mutex_ held, which makes the read and the write one step. It must not
// call a method of this object that locks, because the mutex is not recursive.
void WorkspaceFiles::update(const std::string& path,
                            const std::function<std::optional<File>(const std::optional<File>&)>& change) {
  std::lock_guard lock(mutex_);
  const auto found = files_.find(path);
  auto next = change(found == files_.end() ? std::nullopt : std::optional<File>(found->second));
  if (next) {
    files_[path] = std::move(*next);
  } else if (found != files_.end()) {
    files_.erase(found);
  }
}

std::vector<WorkspaceFiles::Listed> WorkspaceFiles::listing() const {
  std::lock_guard lock(mutex_);
  std::vector<Listed> listed;
  listed.reserve(files_.size());
  for (const auto& [path, file] : files_) listed.push_back({path, static_cast<std::int64_t>(file.bytes.size()), file.mtime});
  return listed;
}

void WorkspaceFiles::hold_downloads(bool held) { held_ = held; }

// Polls in 10 ms steps, at most 3000 of them, without taking mutex_, so files can be read and
// edited while a download is held.
void WorkspaceFiles::wait_while_held() const {
  for (int waited = 0; held_ && waited < 3000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::map<std::string, WorkspaceFiles::File> WorkspaceFiles::all() const {
  std::lock_guard lock(mutex_);
  return files_;
}

// The handler owns a share of the store, so it stays valid even if the caller drops the returned
// pointer; the caller uses that pointer to seed and inspect the same files.
std::shared_ptr<WorkspaceFiles> install_bridge_routes(Server& server, std::optional<BridgeAgent> agent) {
  auto workspace = std::make_shared<Workspace>();
  server.handle_websocket(std::string(kBridgePath), [workspace, agent = std::move(agent)](WebsocketSession& session) {
    serve(session, *workspace, agent);
  });
  return workspace;
}

}  // namespace devservice
