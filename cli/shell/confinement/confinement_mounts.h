// The mounts of the command namespace and the bubblewrap command line that makes them:
// the host's whole tree read-only, a fresh /proc for a process namespace of its own (so
// no process outside, and no /proc/<pid>/root into the host's mounts, is in reach), a
// fresh /dev, read-only but for its bounded /dev/shm, a private bounded /tmp
// (command_bounds.h), then the writable areas, then the masks.
//
// A writable area that holds a kept path is not bound whole: the folders on the way to
// that path stay read-only and everything else in them is bound writable, one entry at a
// time. So a kept path can be neither changed, nor made where it is missing, nor
// renamed away with a folder above it and built anew.
#pragma once

#include <string>
#include <vector>

#include "cli/shell/confinement/namespace_ground.h"

namespace tool::shell {

struct MountPlan {
  std::vector<std::string> visible;         // the home folder and the launcher where they lie under the
                                            // host's /tmp: bound read-only over the private /tmp
  std::vector<std::string> writable;        // bound writable onto themselves, parents first
  std::vector<std::string> masked_folders;  // an empty read-only folder in their place
  std::vector<std::string> masked_files;    // an empty read-only file in their place
  std::vector<std::string> unmasked;        // bound read-only again inside a masked folder
};

// `areas` as writable_areas() gives them; `program` is the launcher, which must stay
// visible wherever it lies.
MountPlan plan_mounts(const NamespaceGround& ground, const std::vector<std::string>& areas, const std::string& program);

struct NamespaceDescriptors {
  int filter = -1;           // the system-call filter (seccomp_filter.h)
  std::vector<int> empties;  // one empty file's descriptor for each masked file
};

// bubblewrap's arguments up to and including "--", then `program` and `args`.
std::vector<std::string> bwrap_arguments(const MountPlan& plan, const NamespaceGround& ground,
                                         const NamespaceDescriptors& descriptors, const std::string& program,
                                         const std::vector<std::string>& args);

}  // namespace tool::shell
