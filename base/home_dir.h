// The user's home folder, by the one rule both programs follow, so that the application
// and the tool find the same identity, policy and daemon files whatever the environment.
#pragma once

#include <filesystem>
#include <optional>

namespace base {

// $HOME when set and not empty, else the home folder of the user's password entry; none
// when neither names one.
std::optional<std::filesystem::path> home_dir();

}  // namespace base
