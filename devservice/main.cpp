// kestrelon-devservice: the loopback stand-in of the hosted service, run alone.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/file_read.h"
#include "devservice/demo_release.h"
#include "devservice/release_routes.h"
#include "devservice/server.h"
#include "devservice/vezazarud_routes.h"
#include "devservice/working_service.h"

namespace {

// Server threads report the agent's work; each line goes out whole.
void print_line(std::string_view line) {
  // A string_view need not end in NUL, so the precision bounds the read. Text and newline go out
  // in one call, which keeps lines from different threads from mixing.
  std::fprintf(stdout, "kestrelon-devservice: %.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stdout);
}

}  // namespace

// Parses the options, starts the server, then adds scripted answers, routes and releases before it
// waits for SIGINT or SIGTERM. A failure in any of these steps is reported on stderr and ends the
// program with status 1, so it never runs on with a requested answer or release left out.
int main(int argc, char** argv) {
  CLI::App cli("Loopback stand-in of the hosted service", "kestrelon-devservice");
  std::uint16_t port = 0;
  std::string tool_build;
  std::string release_key;
  std::string agent_command = "uname -sr";
  std::string vezazarud_installer;
  std::string app_latest;
  // An int, since the option takes a plain number of milliseconds; it becomes a chrono duration
  // when the routes are installed. Zero is allowed and leaves no pause between words.
  int reply_word_pause_ms = static_cast<int>(devservice::kReadingWordPause.count());
  cli.add_option("--port", port, "Port on 127.0.0.1 (0: the system picks one)");
  auto* publish = cli.add_option("--publish-tool", tool_build,
                                 "Publish this build of the tool on the release feed, signed with the demo key")
                      ->check(CLI::ExistingFile);
  auto* key = cli.add_option("--release-key", release_key,
                             "The demo release signing key (made when missing; its public half is written to FILE.pub)");
  // Each option requires the other: a build cannot be published without a key to sign it, and a
  // key has no use without a build. The publishing step below relies on this and does not check
  // release_key itself.
  publish->needs(key);
  key->needs(publish);
  cli.add_option("--app-latest", app_latest,
                 "Offer this version of the application on its release feed (\"dev\": none), with notes naming it");
  cli.add_option("--reply-word-pause", reply_word_pause_ms,
                 "Milliseconds between the words of the cloud agent's reply (paced for reading by default)")
      ->check(CLI::Range(0, 10'000))
      ->capture_default_str();
  cli.add_option("--agent-command", agent_command,
                 "What the cloud agent asks each agent shell daemon to run once it connects (empty: nothing)")
      ->capture_default_str();
  cli.add_option("--vezazarud-installer", vezazarud_installer,
                 "Serve the Vezazarud installer kept in FILE (a demo one is written when missing; its SHA-256 goes "
                 "to FILE.sha256)");
  std::vector<std::string> answers;
  cli.add_option("--answer", answers,
                 "Answer METHOD:PATH (the target up to '?') always with the JSON in FILE, ahead of its route, as a "
                 "hostile service would (METHOD:PATH=FILE; may be given more than once)");
  // The macro returns from main on a parse error or --help, so nothing below runs in those cases.
  CLI11_PARSE(cli, argc, argv);

  // Blocked before any thread starts, so every server thread inherits the mask and
  // the signals reach sigwait below. A shell starts background jobs with SIGINT
  // ignored, and an ignored signal never reaches sigwait: restore the default first.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // The port is bound before any file is read or written, so a port already in use stops the
  // program before a key or a demo installer is made.
  auto server = devservice::Server::start(port);
  if (!server) {
    std::fprintf(stderr, "kestrelon-devservice: %s\n", server.error().c_str());
    return 1;
  }
  for (const std::string& answer : answers) {
    const auto colon = answer.find(':');
    // The search starts at the colon, so the path ends at the first "=" after it and the file name
    // may hold more of them. For "GET:/a/b=x.json" colon is 3 and equals is 8: the method is
    // "GET", the path is the 4 characters from 4, "/a/b", and the file is "x.json".
    const auto equals = answer.find('=', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || equals == std::string::npos) {
      std::fprintf(stderr, "kestrelon-devservice: --answer %s is not METHOD:PATH=FILE\n", answer.c_str());
      return 1;
    }
    // Read once, at start: later edits to the file do not change the answer.
    auto body = base::read_file(answer.substr(equals + 1));
    if (!body) {
      std::fprintf(stderr, "kestrelon-devservice: cannot read %s: %s\n", answer.substr(equals + 1).c_str(),
                   body.error().message().c_str());
      return 1;
    }
    (*server)->script(answer.substr(0, colon), answer.substr(colon + 1, equals - colon - 1),
                      devservice::Script::always({.status = 200,
                                                  .headers = {{"Content-Type", "application/json"}},
                                                  .body = std::move(*body)}));
  }
  std::optional<devservice::BridgeAgent> agent;
  // An empty command leaves agent unset, which is how "nothing to run" reaches the working
  // service.
  if (!agent_command.empty()) agent = devservice::BridgeAgent{.command = agent_command, .report = print_line};
  devservice::install_working_service(**server, std::move(agent), std::chrono::milliseconds(reply_word_pause_ms));
  // Before the tool: the demo road takes the signed build's arrival as the sign that both are served.
  if (!vezazarud_installer.empty()) {
    auto digest = devservice::publish_demo_vezazarud_installer(**server, vezazarud_installer);
    if (!digest) {
      std::fprintf(stderr, "kestrelon-devservice: cannot serve the Vezazarud installer: %s\n", digest.error().c_str());
      return 1;
    }
    print_line("serving the Vezazarud installer " + vezazarud_installer + " (SHA-256 " + *digest + ")");
  }
  // Loads or makes the key, signs the build and puts both on the feed; the public half is printed
  // because the programs need it to check the signature.
  if (!tool_build.empty()) {
    auto published = devservice::publish_signed_build(**server, tool_build, release_key);
    if (!published) {
      std::fprintf(stderr, "kestrelon-devservice: cannot publish %s: %s\n", tool_build.c_str(), published.error().c_str());
      return 1;
    }
    print_line("publishing " + tool_build + " on the release feed, signed with the demo key " + release_key +
               " (public key " + published->public_key + ")");
  }
  if (!app_latest.empty()) {
    // With "1.4.0" the feed's latest text is "1.4.0\n", and the notes are filed under "1.4.0"
    // without the newline, opening with the heading "## 1.4.0".
    devservice::publish_app_release(
        **server, {.latest = app_latest + "\n", .notes = {{app_latest, "## " + app_latest + "\n\n- Stand-in release.\n"}}});
    print_line("offering application version " + app_latest + " on the release feed");
  }
  // Printed once the routes and releases are in place, and flushed because stdout to a pipe is
  // buffered: a parent process that waits for this line learns the port the system picked when
  // --port is 0.
  std::printf("kestrelon-devservice listening on %s\n", (*server)->origin().c_str());
  std::fflush(stdout);

  int received = 0;
  // A stop signal that arrived during the setup above is still pending, as it was blocked, and
  // makes this return at once. Shutdown then runs as ordinary code on the main thread, not inside
  // a signal handler.
  sigwait(&stop_signals, &received);
  (*server)->stop();
  return 0;
}
