/*
 * Runs one HTTP transfer on a reader thread and passes its events to the caller through a queue
 * guarded by one mutex and one condition variable. The transport's callbacks push the head and the
 * pieces through `deliver`, and `next` pops them; taking a piece lets the reader queue the
 * following one. The outcome of the transfer is queued last, by `run` or by `cancel`, whichever
 * gets the lock first.
 */
#include "cli/ask/body_pump.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace tool::ask {

namespace {
constexpr std::string_view kCancelled = "context canceled";
}  // namespace

// Shared by the pump, the reader's lambda and the stop callback, each holding a shared_ptr. The
// queue and the flags are touched only under `mutex`; `stop` and `reader` are used without it.
struct BodyPump::Channel {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Event> events;
  bool piece_pending = false;  // a piece waits in `events`; the reader holds the next one back
  bool abandoned = false;
  bool head_seen = false;
  bool cancelled = false;
  std::stop_source stop;
  std::thread reader;

  // Runs on the reader thread.
  base::http::Flow deliver(Event event) {
    std::unique_lock lock(mutex);
    const bool is_piece = std::holds_alternative<Piece>(event);
    // Only pieces wait here; a head is queued at once. `abandoned` belongs in the condition
    // because a pump being destroyed takes no more pieces, and a reader still waiting could not be
    // joined.
    if (is_piece) changed.wait(lock, [&] { return !piece_pending || abandoned; });
    if (abandoned || cancelled) return base::http::Flow::Stop;
    head_seen = head_seen || std::holds_alternative<base::http::Head>(event);
    piece_pending = piece_pending || is_piece;
    events.push_back(std::move(event));
    changed.notify_all();
    return base::http::Flow::Continue;
  }

  void cancel() {
    {
      const std::lock_guard lock(mutex);
      if (cancelled) return;
      cancelled = true;
      if (head_seen) {
        events.emplace_back(End{std::string(kCancelled)});
      } else {
        events.emplace_back(Failed{std::string(kCancelled)});
      }
      changed.notify_all();
    }
    // Called after the lock is released, because request_stop runs the callbacks registered on the
    // token in this same thread.
    stop.request_stop();
  }

  void run(const base::http::Request& request) {
    const base::http::StreamHandlers handlers{
        .on_head = [this](const base::http::Head& head) { return deliver(head); },
        .on_body = [this](std::string_view bytes) { return deliver(Piece{std::string(bytes)}); },
    };
    auto end = base::http::stream(request, handlers);
    const std::lock_guard lock(mutex);
    // `cancel` has already queued the final event, and there must be only one.
    if (cancelled) return;
    if (!end) {
      events.emplace_back(Failed{std::move(end.error().message)});
    } else if (!end->stopped || end->body_error) {
      events.emplace_back(End{std::move(end->body_error)});
    }
    changed.notify_all();
  }
};

BodyPump::BodyPump(base::http::Request request) : channel_(std::make_shared<Channel>()) {
  // Saved before the request's token is replaced by the channel's own, so that an outer stop and
  // the destructor both reach the transport through one source.
  const std::stop_token outer = request.stop;
  request.stop = channel_->stop.get_token();
  channel_->reader = std::thread([channel = channel_, request = std::move(request)] { channel->run(request); });
  if (outer.stop_possible()) {
    // If the outer token is already stopped, `cancel` runs right here, inside the constructor.
    on_outer_stop_.emplace(outer, std::function<void()>([channel = channel_] { channel->cancel(); }));
  }
}

BodyPump::~BodyPump() {
  // Goes first: removing the callback waits for a `cancel` running on another thread, so none
  // overlaps the teardown below.
  on_outer_stop_.reset();
  {
    const std::lock_guard lock(channel_->mutex);
    channel_->abandoned = true;
    channel_->changed.notify_all();
  }
  // A reader waiting on a silent peer notices the stop within about a second.
  channel_->stop.request_stop();
  channel_->reader.join();
}

std::optional<BodyPump::Event> BodyPump::next(Clock::time_point deadline) {
  std::unique_lock lock(channel_->mutex);
  // The queue is checked even when the deadline has already passed, so an event that is waiting is
  // still returned.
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
