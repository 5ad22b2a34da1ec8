/*
 * Asks the launcher to hold a repository's files and folders, and later to let them go.
 * hold_repository() makes a socket pair, queues the request on its own end, names the other end
 * through the request pipe and waits for the answer on its own end. That end then lives on in the
 * RepositoryHold, over which hand_back() ends the hold. Separately, is_held_copy() recognises held
 * copies by their device number.
 */
#include "cli/shell/confinement/repository_hold_request.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "cli/shell/confinement/passed_descriptors.h"
#include "cli/shell/confinement/small_file.h"

namespace tool::shell {

namespace {

using base::UniqueFd;

// A full request, 32 folders and 2 files, must fit into one message of send_with_descriptors().
static_assert(kMostHoldDescriptors <= kMostPassedDescriptors);

// The launcher answers at once; this only ends the wait on one that is gone or stuck.
constexpr int kAnswerWaitMs = 10'000;

std::unexpected<std::string> ask_failure(std::string_view what) {
  return std::unexpected(std::string(what) + ": " + std::strerror(errno));
}

// Only the events asked for count, so a hangup or an error alone is a failure like a timeout. A
// signal starts the full wait again.
bool wait_for_launcher(int fd, short events) {
  pollfd entry{fd, events, 0};
  int ready = 0;
  while ((ready = ::poll(&entry, 1, kAnswerWaitMs)) < 0 && errno == EINTR) {
  }
  return ready > 0 && (entry.revents & events) != 0;
}

std::expected<void, std::string> call_launcher(int their_end) {
  // With O_NONBLOCK the open fails at once when nobody reads the pipe, and a full pipe gives
  // EAGAIN below, where the wait has a limit.
  const UniqueFd pipe(::open(std::string(kHoldRequests).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!pipe) return ask_failure("the agent shell cannot hold a repository here");
  const auto call = encode_hold_call({.pid = ::getpid(), .fd = their_end});
  for (;;) {
    const ssize_t wrote = ::write(pipe.get(), call.data(), call.size());
    if (wrote == static_cast<ssize_t>(call.size())) return {};
    if (wrote >= 0 || (errno != EAGAIN && errno != EINTR)) return ask_failure("cannot ask the agent shell to hold the repository");
    if (errno == EAGAIN && !wait_for_launcher(pipe.get(), POLLOUT)) return std::unexpected("the agent shell is not taking calls to hold a repository");
  }
}

// The folders go before the files, since the counts are all that tells them apart. The narrowing
// to one byte loses nothing because hold_repository() has checked both sizes first.
std::expected<void, std::string> send_hold_request(int socket, const HoldAsk& ask) {
  std::vector<int> fds(ask.pinned);
  fds.insert(fds.end(), ask.files.begin(), ask.files.end());
  const auto words = encode_hold_request({.pinned = static_cast<std::uint8_t>(ask.pinned.size()),
                                          .files = static_cast<std::uint8_t>(ask.files.size())});
  if (!send_with_descriptors(socket, words, fds)) return ask_failure("cannot ask the agent shell to hold the repository");
  return {};
}

}  // namespace

std::expected<RepositoryHold, std::string> hold_repository(const HoldAsk& ask) {
  // No folder to pin is fine, but there must be at least one file, as decode_hold_request()
  // demands too.
  if (ask.pinned.size() > kMostPinnedFolders || ask.files.empty() || ask.files.size() > kMostHeldFiles) {
    return std::unexpected("the repository has more folders or files to hold than the agent shell holds");
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return ask_failure("cannot ask the agent shell to hold the repository");
  UniqueFd mine(pair[0]);
  // Kept open until the launcher has taken it: it answers only once it has.
  const UniqueFd theirs(pair[1]);
  // Sent before the call, so that the request already waits in the socket when the launcher takes
  // the other end.
  if (auto sent = send_hold_request(mine.get(), ask); !sent) return std::unexpected(sent.error());
  if (auto called = call_launcher(theirs.get()); !called) return std::unexpected(called.error());
  if (!wait_for_launcher(mine.get(), POLLIN)) return std::unexpected("the agent shell did not answer the call to hold the repository");
  // Each message arrives whole in one recv. Two copies take at most 3 + 2 × 42 bytes, so only a
  // very long refusal could be cut.
  char buffer[4096];
  const ssize_t got = ::recv(mine.get(), buffer, sizeof buffer, 0);
  if (got <= 0) return std::unexpected("the agent shell would not hold the repository");
  auto answer = decode_hold_answer(std::string_view(buffer, static_cast<std::size_t>(got)));
  if (!answer) return std::unexpected(answer.error());
  // Here the answer was readable but is a refusal; the check before it catches an answer that was
  // not readable.
  if (!*answer) return std::unexpected("the agent shell cannot hold the repository: " + answer->error());
  // Callers match copies to files by position, so a differing count would pair them wrongly.
  if (answer->value().size() != ask.files.size()) return std::unexpected("the agent shell held other files than were asked");
  return RepositoryHold{.connection = std::move(mine), .copies = std::move(answer->value())};
}

// On a failure the connection stays open, so the hold may last until this object closes it.
std::expected<void, std::string> RepositoryHold::hand_back() {
  if (::send(connection.get(), &kReleaseWord, 1, MSG_NOSIGNAL) != 1) return ask_failure("cannot hand the repository back");
  if (!wait_for_launcher(connection.get(), POLLIN)) return std::unexpected("the agent shell did not take the repository back");
  char word = 0;
  if (::recv(connection.get(), &word, 1, 0) != 1 || word != kReleasedWord) {
    return std::unexpected("the agent shell did not take the repository back");
  }
  connection.reset();
  return {};
}

// A device number that could not be read is remembered as well: the answer is then false for every
// file for the rest of this process.
bool is_held_copy(const struct stat& status) {
  // Read once: the launcher writes it before any command starts, and never again.
  static const std::optional<dev_t> device = []() -> std::optional<dev_t> {
    const auto text = read_small_file(std::string(kHeldCopiesDevice), 64);
    dev_t number = 0;
    if (!text) return std::nullopt;
    const auto end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
  }();
  return device && status.st_dev == *device;
}

}  // namespace tool::shell
