// The content security policy of every app page, sent with each file the app's scheme
// serves. Scripts, frames and objects come only from the app's own files: everything
// else of the backend is reached through the command bridge. Images come only from the
// service's preview and AI hosts, data and blob: a picture of any other host in a reply
// would tell that host the reply was read and could carry its text out in the address,
// so the page loads those only on the user's click (outside the page). The page
// connects only to the service's hosts and to the outside origins it fetches from itself. Styles allow
// inline attributes, which the front end's animation code writes; scripts do not.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace platform {

// The public model list the model picker reads its prices from.
inline constexpr std::array<std::string_view, 1> kOutsideConnectOrigins = {"https://openrouter.ai"};

// The policy text. The service's hosts are taken as base::service_base answers them, so
// under KESTRELON_DEV_SERVICE the page may reach the local stand-in instead.
std::string content_security_policy();

}  // namespace platform
