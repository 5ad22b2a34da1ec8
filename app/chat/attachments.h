// The chat's desktop commands for local files: the two pickers, opening a local file,
// and storing a file pasted into the chat box.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/tool/cli_error.h"
#include "app/commands/command_table.h"

namespace app::chat {

// The chosen paths, answered once the dialog closes; empty when the user cancels.
using PickedPaths = commands::DeferredAnswer<std::vector<std::string>>;
void chat_pick_files(commands::Context context, PickedPaths answer);
void chat_pick_images(commands::Context context, PickedPaths answer);

// A path from a reply or a downloaded workspace file. Only files inside the
// application's own cache and transfer folders, of a type a viewer shows (images, audio,
// video, PDF, plain text) by both their extension and their first bytes, are opened with
// their default application; anything else (a launcher, a program, a script, a page, a
// name with no known extension) is shown in the file manager instead. A missing file is
// no error.
std::expected<void, std::string> chat_open_local_file(commands::Context context, std::string path);
// The same with the folders given (what the command uses from the data folder).
std::expected<void, std::string> open_local_file(platform::Opener& opener, const std::filesystem::path& path,
                                                 const std::vector<std::filesystem::path>& open_roots);

// Stores the bytes under the cleaned name in "chat-paste" of the data folder (a fresh
// name when taken) and answers the full path. A failed write leaves no file behind.
std::expected<std::string, tool::CliError> chat_save_pasted_file(std::string name, std::vector<std::uint8_t> bytes);
std::expected<std::string, tool::CliError> save_pasted_file(const std::filesystem::path& folder, std::string name,
                                                           const std::vector<std::uint8_t>& bytes);

// "/" and "\" become "_", leading dots go.
std::string clean_pasted_name(std::string name);

}  // namespace app::chat
