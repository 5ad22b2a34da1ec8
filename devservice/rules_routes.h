// The routing rules of the Cadenzo Mode on the preview host ("/preview/api/smart-routing"),
// per container (fly-force-instance-id; 400 without), in memory. A container's rules
// start one template behind the newest default, so the update notice has something to show.
//
//   GET  /rules-status          {"current_hash","latest_hash","needs_attention","dismissed","release_note"}
//   POST /dismiss               204; the newest template's notice stays dismissed
//   POST /replace-with-default  the old rules archived, the newest template applied:
//                               {"success","no_change","current_hash","latest_hash","archived_to","applied_release"}
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_rules_routes(Server& server);

}  // namespace devservice
