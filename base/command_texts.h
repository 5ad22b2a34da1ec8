// A command as the kernel takes it: the argument and environment vectors an exec is
// handed, and the check every way of starting one makes before it forks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/process.h"

namespace base::process {

// Whether `command` can start with `descriptors[i]` as its descriptor i: no text holds a
// NUL, no variable's name is empty or holds '=', and no descriptor to hand over lies
// among the targets (it could be overwritten before it is copied).
bool startable(const Command& command, const std::vector<int>& descriptors);

// The program's name, then its arguments.
std::vector<std::string> argument_texts(const Command& command);

// This process's environment without the names `overrides` sets or `removed` lists, then
// `overrides`, as "NAME=value" each.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& overrides,
                                            const std::vector<std::string>& removed);

// A null-ended vector over the bytes of `texts`, which must outlive it.
std::vector<char*> pointers_to(std::vector<std::string>& texts);

}  // namespace base::process
