#include "cli/ask/body_pump.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace tool::ask {

namespace {
constexpr std::chrono::milliseconds kAbandonGrace{2000};
}  // namespace

struct BodyPump::Channel {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Event> events;
  bool piece_pending = false;  // a piece waits in `events`; the reader holds the next one back
  bool abandoned = false;
  bool reader_done = false;
  std::thread reader;

  // Runs on the reader thread.
  base::http::Flow deliver(Event event) {
    std::unique_lock lock(mutex);
    const bool is_piece = std::holds_alternative<Piece>(event);
    if (is_piece) changed.wait(lock, [&] { return !piece_pending || abandoned; });
    if (abandoned) return base::http::Flow::Stop;
    piece_pending = piece_pending || is_piece;
    events.push_back(std::move(event));
    changed.notify_all();
    return base::http::Flow::Continue;
  }

  void run(const base::http::Request& request) {
    const base::http::StreamHandlers handlers{
        .on_head = [this](const base::http::Head& head) { return deliver(head); },
        .on_body = [this](std::string_view bytes) { return deliver(Piece{std::string(bytes)}); },
    };
    auto end = base::http::stream(request, handlers);
    const std::lock_guard lock(mutex);
    if (!end) {
      events.emplace_back(Failed{std::move(end.error().message)});
    } else if (!end->stopped || end->body_error) {
      events.emplace_back(End{std::move(end->body_error)});
    }
    reader_done = true;
    changed.notify_all();
  }
};

BodyPump::BodyPump(base::http::Request request) : channel_(std::make_shared<Channel>()) {
  // The thread keeps the channel alive for as long as it runs, also once abandoned.
  channel_->reader = std::thread([channel = channel_, request = std::move(request)] { channel->run(request); });
}

BodyPump::~BodyPump() {
  std::unique_lock lock(channel_->mutex);
  channel_->abandoned = true;
  channel_->changed.notify_all();
  // An abandoned reader stops at its next piece; waiting a moment for that lets it end
  // here instead of running on detached while the process shuts down around it.
  const bool finished =
      channel_->changed.wait_for(lock, kAbandonGrace, [&] { return channel_->reader_done; });
  lock.unlock();
  if (finished) {
    channel_->reader.join();
  } else {
    channel_->reader.detach();
  }
}

std::optional<BodyPump::Event> BodyPump::next(Clock::time_point deadline) {
  std::unique_lock lock(channel_->mutex);
  if (!channel_->changed.wait_until(lock, deadline, [&] { return !channel_->events.empty(); })) return std::nullopt;
  Event event = std::move(channel_->events.front());
  channel_->events.pop_front();
  if (std::holds_alternative<Piece>(event)) {
    channel_->piece_pending = false;
    channel_->changed.notify_all();
  }
  return event;
}

}  // namespace tool::ask
