// The desktop entry that makes the desktop start this program for links of a scheme.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::gtk {

// The entry's text: the program, quoted for the Exec key, gets each link as its one
// argument. Refuses a scheme or name that could not be written safely.
std::expected<std::string, Error> url_handler_entry(std::string_view product_name, const std::filesystem::path& program,
                                                    std::string_view scheme);

}  // namespace platform::gtk
