// kestrelon-devservice: the loopback stand-in of the hosted service, run alone.
#include <csignal>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "devservice/server.h"
#include "devservice/working_service.h"

int main(int argc, char** argv) {
  CLI::App cli("Loopback stand-in of the hosted service", "kestrelon-devservice");
  std::uint16_t port = 0;
  cli.add_option("--port", port, "Port on 127.0.0.1 (0: the system picks one)");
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

  auto server = devservice::Server::start(port);
  if (!server) {
    std::fprintf(stderr, "kestrelon-devservice: %s\n", server.error().c_str());
    return 1;
  }
  devservice::install_working_service(**server);
  std::printf("kestrelon-devservice listening on %s\n", (*server)->origin().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  (*server)->stop();
  return 0;
}
