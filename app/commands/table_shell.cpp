// Desktop shell integrations.
#include "app/commands/tables.h"

namespace app::commands {

std::vector<Entry> shell_commands() {
  return {
      not_built("app_restart", Kind::sync, Owner::shell),
      not_built("browser_status", Kind::sync, Owner::shell),
      not_built("chrome_insets_get", Kind::sync, Owner::shell),
      not_built("clipboard_read", Kind::sync, Owner::shell),
      not_built("clipboard_write", Kind::sync, Owner::shell, {{"text", "text"}}),
      not_built("diagnostics_get", Kind::sync, Owner::shell),
      not_built("install_log_reveal", Kind::sync, Owner::shell),
      not_built("app_update_check", Kind::async, Owner::shell),
      not_built("app_upgrade", Kind::async, Owner::shell),
      not_built("browser_start", Kind::async, Owner::shell),
      not_built("browser_stop", Kind::async, Owner::shell),
      not_built("floating_chat_open", Kind::async, Owner::shell, {{"conversationId", "text"}}),
      not_built("vezazarud_download_model", Kind::async, Owner::shell, {{"modelId", "text"}}),
      not_built("vezazarud_install", Kind::async, Owner::shell),
      not_built("vezazarud_install_log_path", Kind::async, Owner::shell),
      not_built("vezazarud_install_log_tail", Kind::async, Owner::shell, {{"maxLines", "optional count"}}),
      not_built("vezazarud_start", Kind::async, Owner::shell),
      not_built("vezazarud_status", Kind::async, Owner::shell),
      not_built("vezazarud_stop", Kind::async, Owner::shell),
  };
}

}  // namespace app::commands
