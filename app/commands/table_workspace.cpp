// Workspace files and models.
#include "app/commands/tables.h"
#include "app/workspace/run_cancel.h"

namespace app::commands {

std::vector<Entry> workspace_commands() {
  return {
      not_built("chat_download_workspace_file", Kind::async, Owner::workspace, {{"workspacePath", "text"}}),
      not_built("chat_generate_preview_token", Kind::async, Owner::workspace, {{"previewId", "text"}}),
      not_built("chat_model_get", Kind::async, Owner::workspace, {{"threadId", "text"}}),
      not_built("chat_model_set", Kind::async, Owner::workspace, {{"threadId", "text"}, {"model", "text"}}),
      not_built("chat_models_list", Kind::async, Owner::workspace, {{"threadId", "text"}}),
      async_command<&workspace::chat_stop>("chat_stop", Owner::workspace, {"id"}),
      not_built("chat_upload_file", Kind::async, Owner::workspace, {{"path", "text"}}),
      not_built("chat_workspace_file_data_url", Kind::async, Owner::workspace, {{"workspacePath", "text"}, {"bustCache", "optional flag"}}),
  };
}

}  // namespace app::commands
