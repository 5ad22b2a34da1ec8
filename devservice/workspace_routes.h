// The preview host's routes for the workspace and the models ("/preview"). Each needs a
// bearer access token that has not expired (401 otherwise) and the routing header
// `fly-force-instance-id` (400 without); state is kept per container, in memory.
//
//   GET  /preview/chat/models?thread_id=T   the catalogue: three models (the default
//                                           "smart-router" and two "dev-" ones), tiers, the
//                                           thread's current model and whether it was chosen
//   GET  /preview/chat/model?thread_id=T    the thread's model
//   POST /preview/chat/model                {"thread_id","model"}: the model by id or alias
//                                           becomes the thread's → {"ok":true,...}; an
//                                           unknown one → 400
//   POST /preview/api/fs/files/upload       multipart: "path" (a folder, "web/") and
//                                           "files"; the file is kept under path + file
//                                           name → {"data":{"uploaded":[{"path":"/web/x",
//                                           "name":"x","size":N}]}}
//   GET  /preview/api/fs/files/download?path=P
//                                           the file's bytes (a leading "/" of P ignored),
//                                           404 when there is none; two made-up files:
//                                           "dev/slow.bin" (256 KiB over about 2.5 s) and
//                                           "dev/failing.bin" (the head, half the body,
//                                           then the connection drops)
//   POST /preview/api/preview/generate-token {"preview_id"} →
//                                           {"url":"<origin>/preview/preview/<id>?token=…"}
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_workspace_routes(Server& server);

// What the made-up slow download sends, in all.
inline constexpr std::size_t kSlowDownloadBytes = 256 * 1024;

}  // namespace devservice
