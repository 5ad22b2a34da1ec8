// The mounts of the command namespace and the bubblewrap command line that makes them:
// the host's whole tree read-only, a fresh /proc for a process namespace of its own (so
// no process outside, and no /proc/<pid>/root into the host's mounts, is in reach), a
// fresh /dev, read-only but for its bounded /dev/shm, a private bounded /tmp
// (command_bounds.h), then the writable areas, then the masks.
//
// A writable area that holds a kept path is not bound whole: the folders on the way to
// that path stay read-only and everything else in them is bound writable, one entry at a
// time. So a kept path can be neither changed, nor made where it is missing, nor
// renamed away with a folder above it and built anew. An area open but for its hidden
// entries leaves them out the same way; where it is bound whole, they are bound back
// read-only over it (a new hidden entry can then be made there: a mount cannot refuse a
// name, the file gate does).
//
// A masked place is masked where it lies when the namespace is made; one of the home
// folder's that is missing then gets an empty stand-in first (make_stand_ins), so that
// the mask covers what the user puts there later.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "cli/shell/confinement/namespace_ground.h"
#include "cli/shell/confinement/writable_areas.h"

namespace tool::shell {

struct MountPlan {
  std::vector<std::string> visible;         // the home folder and the launcher where they lie under the
                                            // host's /tmp: bound read-only over the private /tmp
  std::vector<std::string> writable;        // bound writable onto themselves, parents first
  std::vector<std::string> held;            // bound read-only again inside a writable folder
  std::vector<std::string> masked_folders;  // an empty read-only folder in their place
  std::vector<std::string> masked_files;    // an empty read-only file in their place
  std::vector<std::string> unmasked;        // bound read-only again inside a masked folder
};

// `areas` as writable_areas() gives them; `program` is the launcher, which must stay
// visible wherever it lies.
MountPlan plan_mounts(const NamespaceGround& ground, const std::vector<WritableArea>& areas, const std::string& program);

// Why commands cannot see `folder` (absolute), which exists outside: it lies in the
// machine's /tmp or /dev (the namespace has its own) or in a masked place, and no bind
// brings it back. Empty when they can.
std::string folder_out_of_sight(const NamespaceGround& ground, const std::vector<WritableArea>& areas,
                                const std::string& program, const std::string& folder);

// Which entry each of `paths` is now. A mask holds on the entry it was made on: one that
// is replaced (a file renamed over, a folder removed and made again) or made where
// nothing was leaves the mask behind, and the namespace must be made anew.
struct PlaceIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;

  bool operator==(const PlaceIdentity&) const = default;
};
std::vector<PlaceIdentity> identify_places(const std::vector<std::string>& paths);

// Makes each of the ground's stand-ins that is missing (nothing there, not even a link):
// an empty folder (0700) or file (0600), with the folders above it. What could not be
// made, each a sentence for the log.
std::vector<std::string> make_stand_ins(const NamespaceGround& ground);

struct NamespaceDescriptors {
  int filter = -1;           // the system-call filter (seccomp_filter.h)
  std::vector<int> empties;  // one empty file's descriptor for each masked file
};

// bubblewrap's arguments up to and including "--", then `program` and `args`.
std::vector<std::string> bwrap_arguments(const MountPlan& plan, const NamespaceGround& ground,
                                         const NamespaceDescriptors& descriptors, const std::string& program,
                                         const std::vector<std::string>& args);

}  // namespace tool::shell
