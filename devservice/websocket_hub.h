// The server's upgraded websocket connections. Each runs its route's handler on a
// thread of its own; stop() ends them all. Kept apart from server.cpp so the
// websocket code compiles on its own; only a descriptor crosses between them.
#pragma once

#include <memory>

#include "devservice/server.h"

namespace boost::asio {
class io_context;
}

namespace devservice {

class WebsocketHub {
 public:
  explicit WebsocketHub(boost::asio::io_context& io);
  ~WebsocketHub();
  WebsocketHub(const WebsocketHub&) = delete;
  WebsocketHub& operator=(const WebsocketHub&) = delete;

  // Takes over a connected socket whose upgrade request has been read: answers the
  // handshake on the io context, then runs `handler`. Call on an io thread.
  void adopt(int socket_fd, RecordedRequest upgrade, WebsocketHandler handler);

  // Wakes every handler (receive ends, sends are refused) and joins their threads.
  // Call once the io threads have stopped; the io context may be destroyed after it.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace devservice
