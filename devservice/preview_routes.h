// The preview host's routes ("/preview"): the container wake-up probe, the live task
// websocket and the container-routed run cancel.
//
//   GET  /preview/health             200 {"ok":true}
//   WS   /preview/ws/sync            a bearer token that has expired is turned away with a
//                                    close right after the upgrade; otherwise the socket
//                                    answers each {"type":"ping"} with {"type":"pong"}
//   POST /preview/chat/runs/cancel   needs the bearer token and the routing header;
//                                    {"success":true,"message":"run cancelled"}
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "devservice/server.h"

namespace devservice {

void install_preview_routes(Server& server);

// The live task socket for one test: the frames are sent, in order, right after the
// upgrade; then the socket behaves as the working one (pongs), or closes when asked.
struct LiveTaskScript {
  std::vector<std::string> frames;
  bool close_after_frames = false;
  bool answer_pings = true;
};
void script_live_task_socket(Server& server, LiveTaskScript script);

}  // namespace devservice
