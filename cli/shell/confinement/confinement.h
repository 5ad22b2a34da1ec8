// Where the agent's commands run. Unless the daemon runs with --yolo, every command runs
// inside one mount namespace made with bubblewrap at the daemon's start, in which the
// agent shell's own ground and the file gate's protected paths are read-only: no
// program the user allowed can rewrite the policy, the tool or the user's credentials
// through its arguments. A launcher inside the namespace starts each command. Where no
// namespace can be made, commands are refused with the reason rather than run unconfined.
#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "cli/shell/confinement/group_run.h"
#include "cli/shell/confinement/confinement_mounts.h"

namespace tool::shell {

inline constexpr std::string_view kDefaultBwrap = "/usr/bin/bwrap";

struct ConfinementSetup {
  std::string bwrap{kDefaultBwrap};  // the bubblewrap program, by absolute path
  std::string launcher;              // this tool's own binary
  std::vector<MountTarget> targets;
};

class Launcher;

class Confinement {
  struct Made {};  // only the factories below make one

 public:
  enum class State { off, confined, unavailable };

  // --yolo: commands run as the daemon itself runs.
  static std::unique_ptr<Confinement> off();
  // Makes the namespace now. When that fails, the confinement is unavailable: the
  // reason is logged once and every command is refused with it.
  static std::unique_ptr<Confinement> start(ConfinementSetup setup);
  // With an unavailable confinement the reason is already known (no own binary).
  static std::unique_ptr<Confinement> unavailable(std::string reason);

  Confinement(Made, State state, ConfinementSetup setup, std::shared_ptr<Launcher> launcher, std::string reason);
  Confinement(const Confinement&) = delete;
  Confinement& operator=(const Confinement&) = delete;
  // Ends the namespace and everything still running in it.
  ~Confinement();

  State state() const;
  // Why commands cannot be confined; empty unless unavailable.
  std::string reason() const;
  // For the hello: {"state": "namespace" | "off" | "unavailable", "error": reason}.
  nlohmann::ordered_json manifest() const;

  // Runs `command` to its end, confined unless off, its output handed to `sinks` as it
  // is read. A namespace that ended under the commands (they may signal its launcher)
  // is made again once; when that fails the confinement becomes unavailable.
  CommandOutcome run(std::stop_token stop, const base::process::Command& command, const base::process::Limits& limits,
                     const OutputSinks& sinks);

 private:
  std::shared_ptr<Launcher> current() const;
  std::shared_ptr<Launcher> replace(const std::shared_ptr<Launcher>& gone);

  const ConfinementSetup setup_;
  mutable std::mutex mutex_;  // guards the three below; commands run on many threads
  State state_;
  std::shared_ptr<Launcher> launcher_;
  std::string reason_;
};

}  // namespace tool::shell
