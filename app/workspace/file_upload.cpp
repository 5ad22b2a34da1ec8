/*
 * Uploads one local file to the user's workspace and answers a reference to it. upload_chat_file
 * opens the file for its size and first bytes, settles name and type, then reads the container id
 * and sends the file through call_with_refresh. send_file opens the file anew on each call and
 * streams it, so no read position is carried between attempts. The service's JSON reply supplies
 * the stored name and path, while type and size come from the local file.
 */
#include "app/workspace/file_upload.h"

#include <memory>
#include <optional>

#include "app/identity/json_exchange.h"
#include "app/policy/local_file_guard.h"
#include "app/session/call_with_refresh.h"
#include "app/workspace/file_mime.h"
#include "app/workspace/file_name.h"
#include "app/workspace/transfer_stop.h"
#include "app/workspace/workspace_http.h"

namespace app::workspace {

namespace {

using identity::ChatHttpError;

constexpr std::string_view kUploadPath = "/api/fs/files/upload";

// Local read failures share this status and prefix, whether they show before sending or midway.
ChatHttpError unreadable(std::string_view why) { return ChatHttpError::server(400, "read file failed: " + std::string(why)); }

// One attempt: the file opened again and sent as it is read.
std::expected<std::string, ChatHttpError> send_file(const std::string& token, const std::string& container_id,
                                                    const std::string& path, const std::string& file_name,
                                                    const std::string& media_type, std::uint64_t size,
                                                    std::stop_token stop) {
  auto file = policy::open_for_page(path);
  if (!file) return std::unexpected(unreadable(file.error()));
  // The size was taken before this attempt and goes into the reference afterwards. A file measured
  // at 100 bytes that now has 120 is refused before anything is sent.
  if (file->size() != size) return std::unexpected(unreadable("the file changed size since it was chosen"));
  // The reason the file could not be sent, kept apart from the transport's own errors.
  auto failure = std::make_shared<std::optional<std::string>>();
  // The reader below shares ownership of the file and of the failure slot, so both live as long as
  // a copy of it does.
  auto source = std::make_shared<base::RegularFile>(std::move(*file));
  auto reply = WorkspaceHttp(token, container_id)
                   .upload_file(kUploadPath, file_name, media_type,
                                base::http::BodySource{.size = size,
                                                       .read = [source, failure](char* buffer, std::size_t capacity) {
                                                         auto got = source->read(buffer, capacity);
                                                         // Noted here as well as returned, so that the reason
                                                         // is still at hand once the transport has answered.
                                                         if (!got) *failure = got.error();
                                                         return got;
                                                       }},
                                std::move(stop));
  // Tested before the reply is handed on, so a read error is reported as such and not as what the
  // transport made of it.
  if (*failure) return std::unexpected(unreadable(**failure));
  return reply;
}

}  // namespace

std::expected<chat::WorkspaceFileRef, ChatHttpError> upload_chat_file(platform::App& app, const std::string& path) {
  std::string head(kMimeHeadBytes, '\0');
  std::uint64_t size = 0;
  {
    // This block ends the first opening before any request is made; send_file opens the file for
    // itself.
    auto file = policy::open_for_page(path);
    if (!file) return std::unexpected(unreadable(file.error()));
    size = file->size();
    auto got = file->read(head.data(), head.size());
    if (!got) return std::unexpected(unreadable(got.error()));
    // A file of 5 bytes leaves 7 NULs of the buffer's filling behind; cutting to what was read
    // keeps them away from sniff_file_mime.
    head.resize(*got);
  }
  const std::string file_name = file_name_of(path);
  // Settled once, so that repeated attempts and the final reference carry the same type.
  const std::string media_type = sniff_file_mime(path, head);

  auto container_id = read_container_id(app);
  if (!container_id) return std::unexpected(std::move(container_id.error()));
  auto body = session::call_with_refresh(app, [&](const session::AppSession& session) {
    return send_file(session.access_token, *container_id, path, file_name, media_type, size, transfer_stop(app));
  });
  if (!body) return std::unexpected(std::move(body.error()));
  auto reply = base::json::read_text<FileUploadResponse>(*body);
  if (!reply) return std::unexpected(identity::body_parse_error(reply.error().message(), *body));
  // `uploaded` has a default in its record, so a reply without that key arrives here as an empty
  // list.
  if (reply->data.uploaded.empty()) return std::unexpected(ChatHttpError::parse("upload response had no `uploaded` entries"));

  // One file was sent, so only the first entry is used.
  const FileUploadEntry& first = reply->data.uploaded.front();
  std::string workspace_path = first.path;
  // The reference holds the path without its leading slash: "/docs/a.pdf" becomes "docs/a.pdf".
  // Just one slash is taken off.
  if (workspace_path.starts_with('/')) workspace_path.erase(0, 1);
  return chat::WorkspaceFileRef{.name = first.name, .workspace_path = std::move(workspace_path),
                                .mime_type = media_type, .size = size};
}

std::expected<chat::WorkspaceFileRef, ChatHttpError> chat_upload_file(commands::Context context, std::string path) {
  return upload_chat_file(context.app, path);
}

}  // namespace app::workspace
