/*
 * Drives the asynchronous HTTP client against a local scripted server, with many requests open at
 * once. Replies arrive through callbacks, which Outcomes gathers under a lock so that the test
 * thread can wait for a given number of them. The fixture's routes either stay silent, send a head
 * and then stall, or answer at once, so a test can choose the state its requests are in when it
 * closes the client. Tests wait until the server has seen the requests before they close, or there
 * would be nothing in flight to cancel.
 */
#include "base/http_async.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/fiber.h"
#include "devservice/server.h"

namespace {

using namespace std::chrono_literals;
using base::http::AsyncClient;
using base::http::Request;
using Result = std::expected<base::http::Response, base::http::TransportError>;

// Linux keeps one entry in /proc/self/task for each thread of the process, so counting the entries
// counts the threads.
std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A thousand connections need two thousand descriptors in this process (both ends).
void allow_descriptors(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  // Only the soft limit is raised, and no higher than the hard limit, which a process may do
  // without privileges.
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

// Completions counted as they arrive, for requests started all at once.
struct Outcomes {
  // Guards results, which callbacks fill while the test thread waits.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Result> results;

  AsyncClient::ExchangeDone collector() {
    // The callback keeps a pointer to this object, so an Outcomes must outlive every request it
    // was handed to.
    return [this](Result result) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(result));
      arrived.notify_all();
    };
  }
  // Blocks until at least count results are there, then takes all of them. The next call therefore
  // counts from zero: after wait_for(1), another wait_for(1) waits for a new result. There is no
  // time limit, so a completion that never comes hangs the test.
  std::vector<Result> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return results.size() >= count; });
    std::vector<Result> taken;
    taken.swap(results);
    return taken;
  }
};

class AsyncHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devservice::Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    // A stall before the status leaves the client without a head; a stall after it delivers the
    // head but not the body. The two end differently when the client closes.
    server->script("GET", "/held", devservice::Script::always({.status = 200, .stall_before_status = true}));
    server->script("GET", "/half", devservice::Script::always({.status = 200, .body = "never", .stall_after_status = true}));
    server->script("GET", "/ok", devservice::Script::always({.status = 200, .body = "ok"}));
  }

  Request get(const std::string& path) const {
    // The limit of 120s is far longer than a test should take, so a held request that ends does so
    // because of close and not by timing out.
    return Request{.method = "GET", .url = server->origin() + path, .headers = {}, .body = std::nullopt,
                   .time_limit = 120s, .connect_limit = std::nullopt};
  }

  // Waits until the stand-in has seen `count` requests.
  void wait_for_requests(std::size_t count) {
    while (server->requests().size() < count) std::this_thread::sleep_for(5ms);
  }

  std::unique_ptr<devservice::Server> server;
};

// A thousand requests held by a silent peer cost no thread each, and a request to a
// healthy route still completes while they wait.
TEST_F(AsyncHttp, AThousandHeldRequestsShareOneThread) {
  constexpr std::size_t kHeld = 1000;
  allow_descriptors(4 * kHeld);
  AsyncClient client;
  Outcomes held;
  // Counted after the client is built and before the first request, so the later comparison shows
  // what the requests add. A thread per request would add 1000, where 2 are allowed.
  const std::size_t idle_threads = thread_count();
  for (std::size_t i = 0; i < kHeld; ++i) client.exchange(get("/held"), held.collector());
  // Once the server has logged all 1000, each is truly open, and in_flight can be compared with an
  // exact number.
  wait_for_requests(kHeld);
  EXPECT_EQ(client.in_flight(), kHeld);
  EXPECT_LE(thread_count(), idle_threads + 2);  // nothing grows with the requests

  Outcomes healthy;
  client.exchange(get("/ok"), healthy.collector());
  auto answered = healthy.wait_for(1);
  ASSERT_TRUE(answered.at(0)) << answered.at(0).error().message;
  EXPECT_EQ(answered.at(0)->body, "ok");

  client.close();
  // Each held request must still get its callback, with an error, after close; a lost one would
  // leave this wait blocked.
  for (const auto& result : held.wait_for(kHeld)) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "cancelled: the HTTP client was closed");
  }
  EXPECT_EQ(client.in_flight(), 0u);
}

// Closing ends what is in flight, before or after its head, and refuses what comes later;
// none of it waits out its time limit.
TEST_F(AsyncHttp, ClosingEndsEveryRequestInFlightAndRefusesLaterOnes) {
  AsyncClient client;
  Outcomes before_head;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::expected<base::http::StreamEnd, base::http::TransportError>> after_head;
  int heads = 0;
  // Three requests never get a head and three get one and then stall, which covers both ways a
  // request can be cut off.
  for (int i = 0; i < 3; ++i) client.exchange(get("/held"), before_head.collector());
  for (int i = 0; i < 3; ++i) {
    base::http::StreamHandlers handlers{.on_head = [&](const base::http::Head&) {
                                          std::lock_guard lock(mutex);
                                          ++heads;
                                          changed.notify_all();
                                          return base::http::Flow::Continue;
                                        },
                                        .on_body = {}};
    client.stream(get("/half"), std::move(handlers), [&](auto end) {
      std::lock_guard lock(mutex);
      after_head.push_back(std::move(end));
      changed.notify_all();
    });
  }
  wait_for_requests(6);
  {
    std::unique_lock lock(mutex);
    // Having been seen by the server is not enough: the heads must have reached the client too.
    // Closing sooner could end a stream before its head, as an outer error instead of a
    // body_error.
    changed.wait(lock, [&] { return heads == 3; });
  }
  client.close();

  for (const auto& result : before_head.wait_for(3)) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "cancelled: the HTTP client was closed");
    EXPECT_FALSE(result.error().timed_out);
  }
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return after_head.size() == 3; });
  // With the head already delivered the stream counts as a success that carries its status, and
  // the cancellation is told in body_error.
  for (const auto& result : after_head) {
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body_error, "cancelled: the HTTP client was closed");
  }
  lock.unlock();

  Outcomes later;
  client.exchange(get("/ok"), later.collector());
  auto refused = later.wait_for(1);
  ASSERT_FALSE(refused.at(0));
  EXPECT_EQ(refused.at(0).error().message, "cancelled: the HTTP client was closed");
  // Still the six from before, so the refused request never reached the server.
  EXPECT_EQ(server->requests().size(), 6u);
}

// Fibers on the client's thread wait for their replies without holding it: one waits on a
// held request while another's exchange completes; outside a fiber the same call blocks.
TEST_F(AsyncHttp, FibersOnTheIoThreadWaitWithoutHoldingIt) {
  AsyncClient client;
  // Hands each piece of a fiber's work to the client, so fibers run on the same thread that serves
  // their requests. A wait that blocked that thread would stop the replies as well.
  auto executor = [&client](std::move_only_function<void()> work) { client.post(std::move(work)); };
  Outcomes order;
  std::vector<std::string> finished;
  std::mutex finished_mutex;
  auto note = [&](std::string what) {
    std::lock_guard lock(finished_mutex);
    finished.push_back(std::move(what));
  };

  base::fiber::spawn(executor, [&, done = order.collector()]() mutable {
    auto reply = base::http::await_exchange(get("/held"));
    note("held");
    done(std::move(reply));
  });
  // The first fiber must be waiting on its request before the second starts, otherwise the test
  // would not show that one wait leaves the thread free.
  wait_for_requests(1);
  base::fiber::spawn(executor, [&, done = order.collector()]() mutable {
    auto reply = base::http::await_exchange(get("/ok"));
    note("ok");
    done(std::move(reply));
  });
  auto first = order.wait_for(1);
  ASSERT_TRUE(first.at(0)) << first.at(0).error().message;
  EXPECT_EQ(first.at(0)->body, "ok");

  // Ends the held exchange, and the waiting fiber must still be resumed to record its name and
  // pass the error on.
  client.close();
  auto second = order.wait_for(1);
  ASSERT_FALSE(second.at(0));
  // Read without finished_mutex: each fiber calls note before done, and both results have been
  // collected by now, so no more writes can come.
  EXPECT_EQ(finished, (std::vector<std::string>{"ok", "held"}));

  auto blocking = base::http::await_exchange(get("/ok"));
  ASSERT_TRUE(blocking) << blocking.error().message;
  EXPECT_EQ(blocking->body, "ok");
}

}  // namespace
