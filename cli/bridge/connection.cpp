#include "cli/bridge/connection.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "cli/bridge/chunk_frames.h"
#include "cli/bridge/frames.h"
#include "cli/bridge/websocket.h"
#include "cli/handler/file_read.h"
#include "cli/handler/uploads.h"
#include "cli/handler/working_dir.h"
#include "cli/mcp/frames.h"
#include "cli/shell/daemon_log.h"

namespace tool::bridge {

namespace {

using Clock = std::chrono::steady_clock;

bool granted(const Daemon& daemon, std::string_view capability) {
  return std::ranges::find(daemon.capabilities, capability) != daemon.capabilities.end();
}

std::string not_granted(std::string_view capability) {
  return fmt::format("this login was not granted the {} capability", capability);
}

// Pings on a period and drops a connection that has been silent too long.
void heartbeat(std::stop_token stop, WebSocket& socket, const std::atomic<Clock::rep>& last_inbound,
               const HeartbeatSettings& settings) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  const auto ping = frame_text(type_only_frame("ping"));
  for (;;) {
    if (wake.wait_for(lock, stop, settings.period, [] { return false; })) return;
    if (stop.stop_requested()) return;
    const auto silent = Clock::now() - Clock::time_point(Clock::duration(last_inbound.load()));
    if (silent > settings.silence_limit) {
      shell::logf("agent-shell: no inbound frame for {} (half-open?) — reconnecting", shell::log_seconds(silent));
      socket.drop();
      return;
    }
    if (!socket.write(ping)) return;
  }
}

struct Session {
  const Daemon& daemon;
  std::shared_ptr<WebSocket> socket;
  std::shared_ptr<handler::WorkingDir> cwd;
  SendText send_text;
  SendFrame send;
  handler::Uploads uploads;
};

// The one answer a frame gets when it is not served: `denied` says the request itself
// was refused (and puts each transfer's own prefix before the reason).
void answer_unserved(const InFrame& frame, const SendFrame& send, const std::string& why, bool denied) {
  const auto prefixed = [&](std::string_view verb) { return denied ? fmt::format("{} denied: {}", verb, why) : why; };
  if (frame.type == "exec") {
    (void)send(exec_result_frame(frame.id, ExecResult{.status = denied ? "denied" : "error",
                                                      .exit_code = denied ? 0 : -1,
                                                      .error = why}));
  } else if (frame.type == "read_file") {
    (void)send(file_chunk_frame(frame.id, 0, "", true, prefixed("read")));
  } else if (frame.type == "pull_file") {
    (void)send(upload_frame({.type = "upload_chunk", .id = frame.id, .eof = true, .error = prefixed("pull")}));
  } else if (frame.type == "write_file_begin") {
    (void)send(write_ack_frame(frame.id, 0, false, "", prefixed("write")));
  } else if (frame.type.starts_with("mcp_")) {
    (void)send(nlohmann::ordered_json{{"type", frame.type + "_result"}, {"id", frame.id}, {"error", why}});
  }
}

void refuse(const InFrame& frame, const SendFrame& send, std::string_view capability) {
  const auto why = not_granted(capability);
  shell::logf("agent-shell: {} refused: {}", frame.type, why);
  answer_unserved(frame, send, why, true);
}

nlohmann::json mcp_request(const InFrame& frame) {
  nlohmann::json out = {{"type", frame.type}, {"id", frame.id}, {"server", frame.server},
                        {"tool", frame.tool}, {"timeout_ms", frame.timeout_ms}};
  if (frame.arguments) out["arguments"] = *frame.arguments;
  return out;
}

// Starts the task of an exec, read_file, pull_file or tool-server frame; false, and
// nothing started, when its lane is full.
bool start_task(std::stop_token stop, const Session& session, const InFrame& frame) {
  const Daemon& daemon = session.daemon;
  const auto lane = frame.type == "exec" ? Tasks::Lane::command : Tasks::Lane::request;
  // Tasks run on with the daemon's token; their writes after the connection ends fail.
  return daemon.tasks.spawn(lane, [stop, &daemon, send = session.send, send_text = session.send_text,
                                   cwd = session.cwd, frame] {
    // The policies are looked at here, not where the frame came in, which may be the
    // socket's I/O thread. A command's redirections and its namespace follow the file
    // policy as a file frame does.
    if (frame.type == "exec") (void)daemon.exec_policy.maybe_reload();
    if (!frame.type.starts_with("mcp_")) (void)daemon.file_policy.maybe_reload();
    if (frame.type == "exec") {
      const auto result = handler::handle_exec(stop, daemon.exec_policy, daemon.file_policy, daemon.confinement, *cwd,
                                               frame, daemon.exec);
      (void)send(exec_result_frame(frame.id, result));
      daemon.confinement.start_next_shell();
    } else if (frame.type == "read_file") {
      handler::handle_read_file(daemon.file_policy, frame.id, frame.path, send_text);
    } else if (frame.type == "pull_file") {
      handler::handle_pull_file(daemon.file_policy, frame.id, frame.laptop_path, send_text);
    } else if (auto reply = mcp::answer_frame(daemon.proxy, stop, mcp_request(frame))) {
      (void)send(*reply);
    }
  });
}

void dispatch(std::stop_token stop, Session& session, InFrame frame) {
  const Daemon& daemon = session.daemon;
  const auto& type = frame.type;
  const bool file_frame = type == "read_file" || type == "pull_file" || type == "write_file_begin";
  const bool shell_frame = type == "exec" || type.starts_with("mcp_");
  if (type == "ping") {
    (void)session.send(type_only_frame("pong"));
    return;
  }
  if (type == "hello_ack") {
    shell::log_message("agent-shell: connected (caps acked)");
    return;
  }
  if (type == "write_chunk") {
    session.uploads.chunk(WriteChunk{.id = frame.id, .seq = frame.seq, .data = frame.data, .eof = frame.eof},
                          session.send);
    return;
  }
  if (!file_frame && !shell_frame) return;
  if (type.starts_with("mcp_") && type != "mcp_list" && type != "mcp_call" && type != "mcp_status" &&
      type != "mcp_reload") {
    return;
  }
  const auto needed = file_frame ? "files" : "shell";
  if (!granted(daemon, needed)) return refuse(frame, session.send, needed);

  if (type == "write_file_begin") {
    (void)daemon.file_policy.maybe_reload();
    session.uploads.begin(daemon.file_policy, frame, session.send);
    return;
  }
  if (type == "mcp_status") {
    if (auto reply = mcp::answer_frame(daemon.proxy, stop, mcp_request(frame))) (void)session.send(*reply);
    return;
  }
  if (start_task(stop, session, frame)) return;
  const auto lane = type == "exec" ? Tasks::Lane::command : Tasks::Lane::request;
  const auto& limits = daemon.tasks.limits();
  const auto why = fmt::format("too many {} at once: {} running and {} waiting; send it again once one has answered",
                               lane == Tasks::Lane::command ? "commands" : "requests", limits.running,
                               limits.waiting);
  shell::logf("agent-shell: {} refused: {}", type, why);
  answer_unserved(frame, session.send, why, false);
}

// What a message of the gateway's is: file content for an upload, another frame, or
// nothing this daemon reads.
using Inbound = std::variant<std::monostate, WriteChunk, InFrame>;

Inbound read_inbound(std::string_view message) {
  // File content takes the fast road; what it does not know, the general reader judges.
  if (auto chunk = read_write_chunk(message)) return std::move(*chunk);
  if (auto frame = decode_in_frame(message)) return std::move(*frame);
  return {};
}

// Longer frames are file content or long scripts: they go the read loop's way whole.
constexpr std::size_t kTakenFrameBytes = 16 * 1024;

// An exec frame the socket's I/O thread takes while the read loop waits, and starts its
// task from there: the agent waits on its answer, and the loop's thread would be one
// more wake-up on the way. The loop waits only once it has handled every frame before,
// so this one cannot overtake them. Any other frame goes the loop's way, as `read` (not
// to be read twice), and so does an exec frame that is refused: its answer is a write,
// which must not wait on the I/O thread.
bool take_exec(std::stop_token stop, const Session& session, std::string_view message, std::optional<Inbound>& read) {
  if (message.size() > kTakenFrameBytes) return false;
  read = read_inbound(message);
  const auto* frame = std::get_if<InFrame>(&*read);
  if (frame == nullptr || frame->type != "exec" || !granted(session.daemon, "shell") ||
      !start_task(stop, session, *frame)) {
    return false;
  }
  read.reset();
  return true;
}

}  // namespace

ConnectionEnd serve_once(std::stop_token stop, const Daemon& daemon) {
  auto dialed = dial(DialOptions{.url = daemon.url, .bearer = daemon.bearer, .max_message_bytes = kMaxMessageBytes},
                     stop);
  if (stop.stop_requested()) return {};
  if (!dialed) return {.error = "dial: " + dialed.error()};
  std::shared_ptr<WebSocket> socket = std::move(*dialed);

  std::atomic<Clock::rep> last_inbound{Clock::now().time_since_epoch().count()};
  const SendText send_text = [socket](std::string_view text) { return socket->write(text); };
  Session session{.daemon = daemon,
                  .socket = socket,
                  .cwd = std::make_shared<handler::WorkingDir>(daemon.home),
                  .send_text = send_text,
                  .send = [socket](const nlohmann::ordered_json& frame) { return socket->write(frame_text(frame)); },
                  .uploads = handler::Uploads{}};

  const auto hello = hello_frame(Hello{.client = "kestrelon-cli",
                                       .version = daemon.version,
                                       .capabilities = daemon.capabilities,
                                       .platform = this_platform(),
                                       .policy = daemon.exec_policy.manifest().to_json(),
                                       .file_manifest = daemon.file_policy.manifest().to_json(),
                                       .mcp_manifest = mcp::to_json(daemon.proxy.status()),
                                       .cwd = daemon.home,
                                       .confinement = daemon.confinement.manifest()});
  if (auto sent = session.send(hello); !sent) {
    socket->close();
    return {.error = "hello: " + sent.error()};
  }

  std::stop_source connection_stop;
  std::stop_callback daemon_stopped(stop, [&] { connection_stop.request_stop(); });
  std::jthread beat([&](std::stop_token) { heartbeat(connection_stop.get_token(), *socket, last_inbound, daemon.heartbeat); });

  // What the I/O thread read of the message it handed on, if it read it.
  std::optional<Inbound> read_ahead;
  const WebSocket::Take take = [&](std::string_view message) {
    last_inbound = Clock::now().time_since_epoch().count();
    return take_exec(stop, session, message, read_ahead);
  };
  ConnectionEnd end;
  while (!stop.stop_requested()) {
    auto message = socket->read(stop, {}, take);
    if (!message) {
      if (!stop.stop_requested()) end.error = "read: " + message.error();
      break;
    }
    auto inbound = read_ahead ? std::move(*read_ahead) : read_inbound(*message);
    read_ahead.reset();
    session.uploads.abandon_idle();
    if (const auto* chunk = std::get_if<WriteChunk>(&inbound)) {
      session.uploads.chunk(*chunk, session.send);
    } else if (auto* frame = std::get_if<InFrame>(&inbound)) {
      dispatch(stop, session, std::move(*frame));
    }
  }
  connection_stop.request_stop();
  beat.join();
  socket->close();
  return end;
}

}  // namespace tool::bridge
