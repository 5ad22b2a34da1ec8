// Tables made by tools/embed_assets from the folders in tests/data/assets/ (see
// app/context/CMakeLists.txt).
#pragma once

#include "app/context/asset_table.h"

namespace app::context::testing {

const AssetTable& fixture_site();      // tests/data/assets/site
const AssetTable& fixture_no_index();  // tests/data/assets/no_index: no index.html

}  // namespace app::context::testing
