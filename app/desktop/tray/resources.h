// What the tray carries in the program: its two icons (/icons/running.png,
// /icons/stopped.png) and the front end's text tables (/texts/en.json, /texts/zh.json).
#pragma once

#include "app/context/asset_table.h"

namespace app::tray {

const context::AssetTable& resources();

}  // namespace app::tray
