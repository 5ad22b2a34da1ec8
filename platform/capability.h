// Which of the platform's own page commands ("plugin:<plugin>|<operation>") pages may
// call. A grant names windows and operations; the application's commands are not
// subject to it. Nothing is granted unless a capability says so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // labels the grant covers
  std::vector<std::string> permissions;  // "window|close", "opener|open_url", …
  // URLs the opener and shell may open for a page: patterns where '*' matches any run
  // of characters ("https://*", "mailto:*").
  std::vector<std::string> open_url_scope;
};

bool capability_allows(const std::vector<Capability>& capabilities, std::string_view window,
                       std::string_view permission);

bool url_in_scope(const std::vector<Capability>& capabilities, std::string_view window,
                  std::string_view url);

// Glob match where '*' stands for any run of characters (none included).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace platform
