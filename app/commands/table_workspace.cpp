// Workspace files and models.
#include "app/commands/tables.h"
#include "app/workspace/file_download.h"
#include "app/workspace/file_upload.h"
#include "app/workspace/models.h"
#include "app/workspace/preview_token.h"
#include "app/workspace/run_cancel.h"

namespace app::commands {

// Transfers last as long as the file and the network make them (up to 120 s): each runs
// on a thread of its own, never holding one the short commands need.
std::vector<Entry> workspace_commands() {
  namespace ws = workspace;
  return {
      in_url({"workspacePath"},
             own_thread(async_command<&ws::chat_download_workspace_file>("chat_download_workspace_file",
                                                                         Owner::workspace, {"workspacePath"}))),
      service_call(async_command<&ws::chat_generate_preview_token>("chat_generate_preview_token",
                                                                   Owner::workspace, {"previewId"})),
      in_url({"threadId"},
             service_call(async_command<&ws::chat_model_get>("chat_model_get", Owner::workspace, {"threadId"}))),
      in_url({"threadId"},
             service_call(
                 async_command<&ws::chat_model_set>("chat_model_set", Owner::workspace, {"threadId", "model"}))),
      in_url({"threadId"},
             service_call(async_command<&ws::chat_models_list>("chat_models_list", Owner::workspace, {"threadId"}))),
      in_url({"id"}, service_call(async_command<&ws::chat_stop>("chat_stop", Owner::workspace, {"id"}))),
      own_thread(async_command<&ws::chat_upload_file>("chat_upload_file", Owner::workspace, {"path"})),
      in_url({"workspacePath"},
             own_thread(async_command<&ws::chat_workspace_file_data_url>(
                 "chat_workspace_file_data_url", Owner::workspace, {"workspacePath", "bustCache"}))),
  };
}

}  // namespace app::commands
