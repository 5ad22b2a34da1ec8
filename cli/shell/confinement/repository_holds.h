// The launcher's side of holding a repository while git runs (repository_hold_wire.h).
// Any process in the namespace may ask; what a hold can do is only ever to keep a file
// as it is now (its own bytes, read through a descriptor the asker opened) and to show a
// folder the asker could open over itself: nothing it could not read or reach already,
// and nothing that outlives the asker's side of the socket.
#pragma once

#include <poll.h>

#include <cstdint>
#include <expected>
#include <list>
#include <span>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "cli/shell/confinement/repository_hold_wire.h"

namespace tool::shell {

class RepositoryHolds {
 public:
  // Mounts the launcher's folder with the request pipe over kHoldPlaces; the launcher
  // must be able to mount in the command namespace (launcher_bounds.h).
  static std::expected<RepositoryHolds, std::string> open();

  RepositoryHolds(RepositoryHolds&&) = default;
  RepositoryHolds& operator=(RepositoryHolds&&) = default;
  ~RepositoryHolds();

  // What the launcher's poll waits on for the holds: appended to `fds`.
  void add_to_poll(std::vector<pollfd>& fds) const;
  // Serves what `ready` (the entries add_to_poll appended, in order) says is there.
  void serve(std::span<const pollfd> ready);

 private:
  struct Asker {
    base::UniqueFd socket;
    bool held = false;
    bool finished = false;  // to be let go
    // What was put in place, in order, each where its target's path says (so that one
    // put within another goes with it as it is taken away).
    struct Placed {
      std::string path;
      base::UniqueFd tree;
      bool within_another = false;
    };
    std::vector<Placed> placed;
    std::vector<std::string> copies;     // the copies' names, removed once unmounted
  };

  RepositoryHolds(base::UniqueFd requests, base::UniqueFd copies);
  void take_calls();
  void answer(Asker& asker);
  std::expected<void, std::string> place(base::UniqueFd tree, const base::UniqueFd& target, Asker& into);
  void hand_back(Asker& asker);
  HoldAnswer hold_files(std::span<const base::UniqueFd> files, Asker& into);
  void release(Asker& asker);

  base::UniqueFd requests_;
  base::UniqueFd copies_;  // the copies' file system, which no path reaches
  std::uint64_t next_copy_ = 0;
  std::string pending_;  // a call read in part
  std::list<Asker> askers_;
};

}  // namespace tool::shell
