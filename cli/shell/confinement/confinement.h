// Where the agent's commands run. Unless the daemon runs with --yolo, every command runs
// inside one namespace made with bubblewrap, which holds it to the file policy: only the
// transfer folder and what the write list allows can be written (and a private /tmp),
// the agent shell's own ground stays read-only there too, credentials and the tool's
// identity cannot be read at all, and no channel leads out to the desktop session (see
// confinement_mounts.h, namespace_ground.h and seccomp_filter.h). A launcher inside the
// namespace starts each command. The namespace is made at the daemon's start and again
// when what may be written changes. Where no namespace can be made, commands are
// refused with the reason rather than run unconfined.
#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "cli/shell/confinement/confinement_mounts.h"
#include "cli/shell/confinement/group_run.h"
#include "cli/shell/confinement/namespace_ground.h"
#include "cli/shell/confinement/writable_areas.h"

namespace tool::shell {

inline constexpr std::string_view kDefaultBwrap = "/usr/bin/bwrap";

struct ConfinementSetup {
  std::string bwrap{kDefaultBwrap};  // the bubblewrap program, by absolute path
  std::string launcher;              // this tool's own binary
  NamespaceGround ground;
  std::string transfer_dir;  // empty: none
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
  static std::unique_ptr<Confinement> start(ConfinementSetup setup, const std::vector<std::string>& write_allow);
  // With an unavailable confinement the reason is already known (no own binary).
  static std::unique_ptr<Confinement> unavailable(std::string reason);

  Confinement(Made, State state, ConfinementSetup setup, std::string reason);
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
  // is read; `write_allow` is the file policy's write list in force. A namespace whose
  // writable areas no longer match it is made anew first. Commands still running in the
  // old one finish there, unless the new list took back a place the old one let them
  // write: then the old namespace ends at once, with all that runs in it. A namespace
  // that ended under the commands (they may signal its launcher) is made again once;
  // when that fails the confinement becomes unavailable.
  CommandOutcome run(std::stop_token stop, const base::process::Command& command, const base::process::Limits& limits,
                     const OutputSinks& sinks, const std::vector<std::string>& write_allow);

  // Starts the shell of the next line ahead, when the last line ran in the namespace
  // (waiting_shell.h). Called once that line's answer is out: started earlier, the shell
  // would take its start from the answer's time.
  void start_next_shell();

  // Makes the namespace anew, as the next command would, when `write_allow` changed
  // what commands may write; for a change of the policy between commands.
  void follow(const std::vector<std::string>& write_allow);

  // Makes the namespace anew, ending the old one, when a masked place was replaced or
  // made since it was made (its mask stays on the entry that was there); for the time
  // between commands. Each command checks the same before it runs.
  void keep_masks();

 private:
  std::shared_ptr<Launcher> current(const std::vector<WritableArea>& areas);
  std::shared_ptr<Launcher> replace(const std::shared_ptr<Launcher>& gone);
  void make_anew(std::vector<WritableArea> areas);  // under mutex_
  bool masks_moved() const;                          // under mutex_
  // A start that failed because the command's folder lies where commands cannot see says so.
  CommandOutcome explained(CommandOutcome outcome, const base::process::Command& command,
                           const std::vector<WritableArea>& areas) const;

  const ConfinementSetup setup_;
  mutable std::mutex mutex_;  // guards the five below; commands run on many threads
  State state_;
  std::shared_ptr<Launcher> launcher_;
  std::vector<WritableArea> areas_;  // what launcher_'s namespace lets commands write
  std::vector<PlaceIdentity> masks_;  // the masked places as launcher_'s namespace masks them
  std::string reason_;
};

}  // namespace tool::shell
