// A file the user attaches goes to the agent's workspace first: it is read from disk as
// it is sent (never held whole), typed by its first bytes or name, and answered as the
// reference the chat turn hands the tool. A file that is not a regular file, vanishes
// or changes size on the way fails as unreadable; so does a guarded one (the protected
// paths, the tool's own state: policy/local_file_guard.h).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "app/chat/chat_send_args.h"
#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"
#include "platform/platform.h"

namespace app::workspace {

struct FileUploadEntry {
  std::string path;
  std::string name;
  std::int64_t size = 0;
};
constexpr auto json_record(base::json::For<FileUploadEntry>) {
  using base::json::field;
  using T = FileUploadEntry;
  return base::json::record<T>("FileUploadEntry", field<&T::path>("path"), field<&T::name>("name"),
                               field<&T::size>("size"));
}

struct FileUploadData {
  std::vector<FileUploadEntry> uploaded;
};
constexpr auto json_record(base::json::For<FileUploadData>) {
  using base::json::field;
  return base::json::record<FileUploadData>("FileUploadData", field<&FileUploadData::uploaded>("uploaded").or_default());
}

struct FileUploadResponse {
  FileUploadData data;
};
constexpr auto json_record(base::json::For<FileUploadResponse>) {
  using base::json::field;
  return base::json::record<FileUploadResponse>("FileUploadResponse", field<&FileUploadResponse::data>("data"));
}

// POST /api/fs/files/upload of the file at `path` (multipart, 120 s).
std::expected<chat::WorkspaceFileRef, identity::ChatHttpError> upload_chat_file(platform::App& app,
                                                                                const std::string& path);

std::expected<chat::WorkspaceFileRef, identity::ChatHttpError> chat_upload_file(commands::Context context,
                                                                                std::string path);

}  // namespace app::workspace
