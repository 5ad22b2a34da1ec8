// The content security policy of every app page, sent with each file the app's scheme
// serves. Pages load only the app's own files; everything else reaches the backend
// through the command bridge. Styles allow inline attributes, which the front end's
// animation code writes; scripts do not.
#pragma once

#include <string_view>

namespace platform {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; "
    "font-src 'self' data:; "
    "connect-src 'self'; "
    "media-src 'self' blob:; "
    "object-src 'none'; "
    "frame-src 'none'; "
    "base-uri 'none'; "
    "form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace platform
