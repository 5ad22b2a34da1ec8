// Workspace files the page opens or previews: fetched once into the local cache (see
// file_cache.h) and served from there afterwards, also offline or signed out; requests
// for a file whose download is under way share it. A preview gets the whole file as a
// data URL, up to a size that a page can hold.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/chat/media_type.h"
#include "app/tool/cli_error.h"
#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "app/workspace/file_cache.h"
#include "platform/platform.h"

namespace app::workspace {

// The local path of the file's cache entry, downloaded first when there is none:
// GET /api/fs/files/download?path=… (120 s), the body written beside the entry and
// renamed into place. Then entries beyond `cache_limit` bytes in all are removed, least
// recently used first.
std::expected<std::string, identity::ChatHttpError> download_workspace_file(
    platform::App& app, std::string_view workspace_path, std::uint64_t cache_limit = kCacheLimitBytes);

// "data:<type>;base64,…" of the cached file; `bust_cache` drops the entry first, so the
// file is fetched anew. Every failure is a parse error (the page shows its detail).
std::expected<std::string, tool::CliError> workspace_file_data_url(platform::App& app, std::string_view workspace_path,
                                                                  bool bust_cache,
                                                                  std::uint64_t size_limit = chat::kDataUrlLimitBytes);

std::expected<std::string, identity::ChatHttpError> chat_download_workspace_file(commands::Context context,
                                                                                 std::string workspace_path);
std::expected<std::string, tool::CliError> chat_workspace_file_data_url(commands::Context context,
                                                                       std::string workspace_path,
                                                                       std::optional<bool> bust_cache);

}  // namespace app::workspace
