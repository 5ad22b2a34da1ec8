// The stand-in's page of the WOO staking site, which the token-holder tiers of the top-up
// dialog link to on the demo road (devservice/demo_build_settings.cmake names it):
//
//   GET /woo-staking   a page that says it is the stand-in's and stakes nothing
#pragma once

#include <string_view>

#include "devservice/server.h"

namespace devservice {

inline constexpr std::string_view kWooStakingPagePath = "/woo-staking";

void install_woo_staking_page(Server& server);

}  // namespace devservice
