// Reads arbitrary bytes as a live task websocket text frame. Besides never crashing or
// throwing (its log lines included): a frame gives at most one event, of the three the
// page knows, and the event's payload is JSON the page can take as sent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/chat/sync_ws_frames.h"
#include "base/log_json.h"

namespace {

// Formatting every log line the frame causes is part of handling it.
void log_to_nowhere() {
  static const bool installed = base::log::install(
      [](const base::log::Event& event) { (void)base::log::format_line(event, {}, base::log::Clock::now()); },
      [](base::log::Level, std::string_view) { return true; }, base::log::Level::Trace);
  (void)installed;
}

void check_payload(std::string_view event, const platform::Json& payload) {
  (void)payload.dump();  // throws on text that is not UTF-8
  if (event == "chat:task_status") return;
  if (event == "chat:task_progress") {
    for (const char* key : {"runId", "label", "agentId", "eventType", "threadId"}) {
      if (!payload.at(key).is_string()) std::abort();
    }
    if (!payload.at("timestamp").is_number()) std::abort();
    return;
  }
  if (event == "chat:thread_title") {
    if (payload.at("conversation_id").get<std::string>().empty() || payload.at("title").get<std::string>().empty()) {
      std::abort();
    }
    return;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  log_to_nowhere();
  int events = 0;
  app::chat::sync_ws::handle_frame(
      [&](std::string_view event, platform::Json payload) {
        ++events;
        check_payload(event, payload);
      },
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (events > 1) std::abort();
  return 0;
}
