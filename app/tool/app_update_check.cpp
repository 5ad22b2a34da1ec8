/*
 * Turns the update record into the JSON object for the page, treating empty notes like missing
 * ones and writing the install channel as a word.
 */
#include "app/tool/app_update_check.h"

namespace app::tool {

platform::Json AppUpdateCheck::to_json() const {
  platform::Json out{{"update_available", update_available},
                     {"current", current},
                     {"latest", latest},
                     {"can_auto_upgrade", can_auto_upgrade},
                     {"installChannel", install_channel == InstallChannel::cask ? "cask" : "formula"}};
  if (notes && !notes->empty()) out["notes"] = *notes;
  return out;
}

}  // namespace app::tool
