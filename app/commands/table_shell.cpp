// Desktop shell integrations.
#include "app/commands/tables.h"

#include "app/desktop/browser.h"
#include "app/desktop/clipboard.h"
#include "app/desktop/diag.h"
#include "app/desktop/floating_chat.h"
#include "app/desktop/install_log.h"
#include "app/desktop/safe_area.h"
#include "app/desktop/self_upgrade.h"
#include "app/desktop/update_check.h"
#include "app/desktop/vezazarud.h"
#include "app/desktop/vezazarud_install_log.h"
#include "app/desktop/vezazarud_installer.h"

namespace app::commands {

std::vector<Entry> shell_commands() {
  return {
      sync_command<&self_upgrade::app_restart>("app_restart", Owner::shell),
      sync_command<&browser::browser_status>("browser_status", Owner::shell),
      sync_command<&safe_area::chrome_insets_get>("chrome_insets_get", Owner::shell),
      sync_command<&clipboard::clipboard_read>("clipboard_read", Owner::shell),
      sync_command<&clipboard::clipboard_write>("clipboard_write", Owner::shell, {"text"}),
      sync_command<&diag::diagnostics_get>("diagnostics_get", Owner::shell),
      sync_command<&install_log::install_log_reveal>("install_log_reveal", Owner::shell),
      // The feed and up to fifty release notes, one request after another.
      blocking(async_command<&update_check::app_update_check>("app_update_check", Owner::shell)),
      // The package manager may build from source for many minutes.
      own_thread(async_command<&self_upgrade::app_upgrade>("app_upgrade", Owner::shell)),
      // The launch waits for the port, the stop for the process group to end.
      blocking(async_command<&browser::browser_start>("browser_start", Owner::shell)),
      blocking(async_command<&browser::browser_stop>("browser_stop", Owner::shell)),
      async_command<&floating_chat::floating_chat_open>("floating_chat_open", Owner::shell, {"conversationId"}),
      // Downloads, installer runs and provider starts last as long as the outside world
      // makes them: threads of their own. The probe and the stop wait on child processes.
      own_thread(async_command<&vezazarud::vezazarud_download_model>("vezazarud_download_model", Owner::shell,
                                                                      {"modelId"})),
      own_thread(async_command<&vezazarud::vezazarud_install>("vezazarud_install", Owner::shell)),
      async_command<&vezazarud::vezazarud_install_log_path>("vezazarud_install_log_path", Owner::shell),
      async_command<&vezazarud::vezazarud_install_log_tail>("vezazarud_install_log_tail", Owner::shell, {"maxLines"}),
      blocking(async_command<&vezazarud::vezazarud_open_profiles>("vezazarud_open_profiles", Owner::shell)),
      own_thread(async_command<&vezazarud::vezazarud_start>("vezazarud_start", Owner::shell)),
      blocking(async_command<&vezazarud::vezazarud_status>("vezazarud_status", Owner::shell)),
      blocking(async_command<&vezazarud::vezazarud_stop>("vezazarud_stop", Owner::shell)),
  };
}

}  // namespace app::commands
