/*
 * Serves a workspace file from the local cache, downloading it first when there is no usable
 * entry. download_workspace_file checks the cache, joins or starts a flight, streams the body
 * through an atomic writer, trims the cache and answers the local path. workspace_file_data_url
 * builds on that path and turns the cached file into a data URL. The two chat_ functions pass on a
 * command's arguments and use the default limits.
 */
#include "app/workspace/file_download.h"

#include <filesystem>

#include "app/chat/media_type.h"
#include "app/session/call_with_refresh.h"
#include "app/workspace/download_flights.h"
#include "app/workspace/transfer_stop.h"
#include "app/workspace/workspace_http.h"
#include "base/atomic_file.h"
#include "base/percent.h"
#include "base/regular_file.h"
#include "base/utf8.h"

namespace app::workspace {

namespace {

namespace fs = std::filesystem;
using identity::ChatHttpError;

ChatHttpError write_failed(std::string_view why) {
  return ChatHttpError::server(500, "cache write failed: " + std::string(why));
}

// One attempt: the body streamed into a temp file beside the entry, which takes the
// entry's name only once the whole body is there. A failed attempt leaves the entry as
// it was.
std::expected<void, ChatHttpError> fetch_into(const std::string& token, const std::string& container_id,
                                              const std::string& path, const fs::path& entry, std::stop_token stop) {
  // The folder has to exist before the writer begins, since the temp file is made in it.
  if (auto made = prepare_entry_folder(entry); !made) return std::unexpected(write_failed(made.error()));
  auto writer = base::AtomicFileWriter::begin(entry, 0600);
  if (!writer) return std::unexpected(write_failed(writer.error().message));
  auto fetched = WorkspaceHttp(token, container_id)
                     .download_file(
                         path,
                         [&](std::string_view bytes) -> std::expected<void, ChatHttpError> {
                           if (auto written = writer->write(bytes); !written) {
                             return std::unexpected(write_failed(written.error().message));
                           }
                           return {};
                         },
                         std::move(stop));
  if (!fetched) return fetched;
  if (auto committed = writer->commit(); !committed) return std::unexpected(write_failed(committed.error().message));
  return {};
}

std::string path_text(const fs::path& path) { return base::utf8::decode_lossy(path.native()); }

}  // namespace

std::expected<std::string, ChatHttpError> download_workspace_file(platform::App& app, std::string_view workspace_path,
                                                                  std::uint64_t cache_limit) {
  const fs::path entry = workspace_file_cache_path(workspace_path);
  // Looked at before the container id or a session is asked for, so a hit needs neither.
  if (is_cached(entry)) {
    touch_entry(entry);
    return path_text(entry);
  }
  // The key is the entry's folder, not the workspace path, so that trim_cache, which knows only
  // folders, can ask whether one is busy.
  return download_flights().run(entry.parent_path().string(), [&]() -> DownloadFlights::Result {
    if (is_cached(entry)) return path_text(entry);  // the download before this one just landed
    auto container_id = read_container_id(app);
    if (!container_id) return std::unexpected(std::move(container_id.error()));
    const std::string path = "/api/fs/files/download?" + base::percent::build_query({{"path", workspace_path}});
    // The token is taken from the session handed in, and fetch_into begins a new writer on each
    // call, so nothing of an earlier attempt is carried into the next.
    auto fetched = session::call_with_refresh(app, [&](const session::AppSession& session) {
      return fetch_into(session.access_token, *container_id, path, entry, transfer_stop(app));
    });
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    // This flight is still in the map during the trim, so the entry just written counts as busy
    // and stays. With the default limit of 1 GiB, a file of 2 GiB makes the trim go through the
    // other folders and is itself kept. The folder's text matches the flight's key because both
    // are the cache root followed by the digest.
    trim_cache(cache_root(), cache_limit,
               [](const fs::path& folder) { return download_flights().busy(folder.string()); });
    return path_text(entry);
  });
}

std::expected<std::string, tool::CliError> workspace_file_data_url(platform::App& app, std::string_view workspace_path,
                                                                  bool bust_cache, std::uint64_t size_limit) {
  if (bust_cache) {
    std::error_code ignored;
    // Without this removal download_workspace_file would answer the old entry. Once it is gone, a
    // failed fetch leaves no cached copy to serve. A file that is not there is no error.
    fs::remove(workspace_file_cache_path(workspace_path), ignored);
  }
  auto local = download_workspace_file(app, workspace_path);
  // The page's error type differs from the download's, so only the text of the error is carried
  // over.
  if (!local) return std::unexpected(tool::CliError::parse("download failed: " + local.error().text()));
  auto opened = base::RegularFile::open(*local);
  if (!opened) return std::unexpected(tool::CliError::parse(std::move(opened.error())));
  auto url = chat::data_url_of(*opened, *local, size_limit);
  if (!url) return std::unexpected(tool::CliError::parse(std::move(url.error())));
  return std::move(*url);
}

std::expected<std::string, ChatHttpError> chat_download_workspace_file(commands::Context context,
                                                                       std::string workspace_path) {
  return download_workspace_file(context.app, workspace_path);
}

std::expected<std::string, tool::CliError> chat_workspace_file_data_url(commands::Context context,
                                                                       std::string workspace_path,
                                                                       std::optional<bool> bust_cache) {
  // An absent flag counts as false, so the cached entry is used when there is one.
  return workspace_file_data_url(context.app, workspace_path, bust_cache.value_or(false));
}

}  // namespace app::workspace
