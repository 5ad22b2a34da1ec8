// The front end's build output, embedded into the program at build time.
#pragma once

#include "app/context/asset_table.h"

namespace app::context {

const AssetTable& embedded_assets();

}  // namespace app::context
