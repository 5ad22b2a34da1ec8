// The command table: every command the front end can invoke, by exact name, with its
// kind (run on the main thread, or as a task on the async runtime), the subsystem that
// owns it, its argument keys and types, and the function that does the work.
//
// An owner adds a command by binding a plain function in its table file:
//
//   Settings settings_add_binary(std::string path, std::string label,
//                                std::shared_ptr<SettingsState> state);
//   sync_command<&settings_add_binary>("settings_add_binary", Owner::core, {"path", "label"})
//
// The function's parameters are obtained in their order: a `Context` (application,
// command name, calling window), a std::shared_ptr<S> (the managed state of type S), a
// std::shared_ptr<platform::Window> (the calling window), a DeferredAnswer<R> as the last
// one (the function answers through it, later), and every other type is the next keyed
// argument read from the payload (see type_words.h for the kinds). The first parameter
// that cannot be obtained answers its error and the function is not called. The result
// is answered through to_answer (answer.h).
//
// An asynchronous command runs on the lane its entry names, Lane::task unless marked: a
// command that waits on a child process or the daemon is marked blocking(...), one that
// lasts as long as the outside world makes it own_thread(...), one whose work is a few
// calls to the service service_call(...).
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/commands/answer.h"
#include "app/commands/arguments.h"
#include "app/commands/deferred_answer.h"
#include "app/commands/type_words.h"
#include "platform/platform.h"

namespace app::commands {

enum class Kind { sync, async };

// Where an asynchronous command runs, fixed in the table rather than guessed at run
// time, so that long-lived work never holds a thread that short commands need.
enum class Lane {
  task,        // short work: the task pool
  blocking,    // waits on a child process or the daemon: the pool for blocking work
  own_thread,  // as long as the outside world makes it (a chat turn): a thread of its own
  service,     // calls to the service: a fiber that waits for its replies without holding a thread
};

// The owner subsystems, by number.
enum class Owner : int {
  core = 1,
  store = 2,
  chat = 4,
  threads = 5,
  agent = 7,
  workspace = 8,
  agent_config = 9,
  credit = 10,
  topups = 11,
  subscription = 12,
  wallet = 13,
  wallet_security = 14,
  shell = 15,
};

struct ArgSpec {
  std::string key;
  std::string type;  // as type_word() spells it
  bool operator==(const ArgSpec&) const = default;
};

// What a command function may ask for besides its arguments.
struct Context {
  platform::App& app;
  std::string_view command;
  std::string_view window;  // label of the calling window
};

// Runs one invocation's command to its answer (on the main thread or a task). A command
// that took the invocation's reply to answer later (DeferredAnswer) has its result dropped.
using Body = std::function<platform::Answer(platform::App&, platform::Invocation&)>;

struct Entry {
  std::string_view name;
  Kind kind = Kind::sync;
  Owner owner = Owner::core;
  std::vector<ArgSpec> args;
  Body body;
  Lane lane = Lane::task;
};

// Fixed once made: no two entries share a name; lookup is exact and allocates nothing.
class CommandTable {
 public:
  explicit CommandTable(std::vector<Entry> entries);
  const Entry* find(std::string_view name) const;
  std::span<const Entry> entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;  // sorted by name
};

// The application's 156 commands.
const CommandTable& app_commands();

// The asynchronous command `entry` on the pool for blocking work, on its own thread, or
// on a fiber of the service exchange (it answers when its last reply has come).
Entry blocking(Entry entry);
Entry own_thread(Entry entry);
Entry service_call(Entry entry);

// Longer than any id, path or query a request carries in its URL.
inline constexpr std::size_t kMaxUrlValueBytes = 4096;

// `entry`, whose text arguments `keys` go into its request's URL: a longer text is
// refused by name, as a request the client would not build (kind network), before the
// command runs. The HTTP library and the service bound a request's size too, but only
// this side knows which argument overran.
Entry in_url(std::initializer_list<std::string_view> keys, Entry entry);

namespace bind_detail {

template <class P>
inline constexpr bool is_keyed = true;
template <>
inline constexpr bool is_keyed<Context> = false;
template <class S>
inline constexpr bool is_keyed<std::shared_ptr<S>> = false;
template <class R>
inline constexpr bool is_keyed<DeferredAnswer<R>> = false;

template <class P>
inline constexpr bool is_deferred = false;
template <class R>
inline constexpr bool is_deferred<DeferredAnswer<R>> = true;

// A reply taken before a later argument fails would leave that failure unanswered.
template <class... Ps>
constexpr bool deferred_comes_last(std::tuple<Ps...>*) {
  constexpr bool deferred[] = {is_deferred<Ps>..., false};
  for (std::size_t i = 0; i + 1 < sizeof...(Ps); ++i) {
    if (deferred[i]) return false;
  }
  return true;
}

std::string missing_state(std::string_view command, std::string_view error);
std::string not_a_window(std::string_view command);

// Obtains the parameters of one call, keyed ones in the order of their keys.
class Parameters {
 public:
  Parameters(platform::App& app, platform::Invocation& invocation, std::span<const std::string_view> keys)
      : context_{app, invocation.command, invocation.window}, invocation_(invocation), keys_(keys) {}

  template <class P>
  std::expected<P, std::string> next() {
    if constexpr (std::is_same_v<P, Context>) {
      return context_;
    } else if constexpr (is_deferred<P>) {
      return P(std::move(invocation_.reply));
    } else if constexpr (std::is_same_v<P, std::shared_ptr<platform::Window>>) {
      auto window = context_.app.window(context_.window);
      if (!window) return std::unexpected(not_a_window(context_.command));
      return std::move(*window);
    } else if constexpr (!is_keyed<P>) {
      auto state = context_.app.template state<typename P::element_type>();
      if (!state) return std::unexpected(missing_state(context_.command, state.error().message));
      return std::move(*state);
    } else {
      return read_argument<P>(invocation_, keys_[next_key_++]);
    }
  }

 private:
  Context context_;
  platform::Invocation& invocation_;
  std::span<const std::string_view> keys_;
  std::size_t next_key_ = 0;
};

template <class F>
struct Signature;
template <class R, class... Ps>
struct Signature<R (*)(Ps...)> {
  using Result = R;
  using Params = std::tuple<std::decay_t<Ps>...>;
  static constexpr std::size_t keyed = (std::size_t{0} + ... + std::size_t{is_keyed<std::decay_t<Ps>>});
};

// Obtains the parameters one after another and calls Fn once all are there; the first
// that cannot be obtained is the answer, and nothing after it is read.
template <auto Fn, class... Obtained>
platform::Answer call(Parameters&, std::tuple<>*, Obtained&&... obtained) {
  using R = typename Signature<decltype(Fn)>::Result;
  if constexpr (std::is_void_v<R>) {
    Fn(std::forward<Obtained>(obtained)...);
    return platform::Json(nullptr);
  } else {
    return to_answer(Fn(std::forward<Obtained>(obtained)...));
  }
}

template <auto Fn, class P, class... Rest, class... Obtained>
platform::Answer call(Parameters& parameters, std::tuple<P, Rest...>*, Obtained&&... obtained) {
  auto value = parameters.template next<P>();
  if (!value) return std::unexpected(platform::Json(std::move(value.error())));
  return call<Fn>(parameters, static_cast<std::tuple<Rest...>*>(nullptr), std::forward<Obtained>(obtained)...,
                  std::move(*value));
}

template <class... Ps>
std::vector<ArgSpec> arg_specs([[maybe_unused]] std::span<const std::string_view> keys, std::tuple<Ps...>*) {
  std::vector<ArgSpec> specs;
  [[maybe_unused]] std::size_t next = 0;
  (
      [&] {
        if constexpr (is_keyed<Ps>) {
          specs.push_back(ArgSpec{std::string(keys[next]), type_word<Ps>()});
          ++next;
        }
      }(),
      ...);
  return specs;
}

template <auto Fn, std::size_t N>
Entry make_entry(std::string_view name, Kind kind, Owner owner, std::array<std::string_view, N> keys) {
  using Sig = Signature<decltype(Fn)>;
  static_assert(Sig::keyed == N, "give one key for each argument the function reads from the payload");
  typename Sig::Params* params = nullptr;
  static_assert(deferred_comes_last(static_cast<typename Sig::Params*>(nullptr)),
                "a DeferredAnswer is the function's last parameter");
  Body body = [keys](platform::App& app, platform::Invocation& invocation) {
    Parameters parameters(app, invocation, keys);
    return call<Fn>(parameters, static_cast<typename Sig::Params*>(nullptr));
  };
  return Entry{name, kind, owner, arg_specs(keys, params), std::move(body)};
}

}  // namespace bind_detail

template <auto Fn, std::size_t N>
Entry sync_command(std::string_view name, Owner owner, const std::string_view (&keys)[N]) {
  return bind_detail::make_entry<Fn>(name, Kind::sync, owner, std::to_array(keys));
}
template <auto Fn>
Entry sync_command(std::string_view name, Owner owner) {
  return bind_detail::make_entry<Fn>(name, Kind::sync, owner, std::array<std::string_view, 0>{});
}
template <auto Fn, std::size_t N>
Entry async_command(std::string_view name, Owner owner, const std::string_view (&keys)[N]) {
  return bind_detail::make_entry<Fn>(name, Kind::async, owner, std::to_array(keys));
}
template <auto Fn>
Entry async_command(std::string_view name, Owner owner) {
  return bind_detail::make_entry<Fn>(name, Kind::async, owner, std::array<std::string_view, 0>{});
}

}  // namespace app::commands
