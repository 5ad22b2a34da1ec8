/*
 * Decides whether a window's page may use a permission or open a URL. One capability has to cover
 * the window and also hold the permission or a matching pattern; halves from two capabilities do
 * not add up. An empty list refuses everything.
 */
#include "platform/capability.h"

#include <algorithm>

namespace platform {

namespace {

bool covers(const Capability& capability, std::string_view window) {
  return std::ranges::find(capability.windows, window) != capability.windows.end();
}

}  // namespace

bool capability_allows(const std::vector<Capability>& capabilities, std::string_view window,
                       std::string_view permission) {
  return std::ranges::any_of(capabilities, [&](const Capability& capability) {
    return covers(capability, window) &&
           std::ranges::find(capability.permissions, permission) != capability.permissions.end();
  });
}

bool url_in_scope(const std::vector<Capability>& capabilities, std::string_view window,
                  std::string_view url) {
  return std::ranges::any_of(capabilities, [&](const Capability& capability) {
    return covers(capability, window) &&
           std::ranges::any_of(capability.open_url_scope,
                               [&](const std::string& pattern) { return glob_match(pattern, url); });
  });
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point per star: linear in practice, no recursion.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The latest star takes one more character and matching resumes after it. For "*ab" on
      // "aab", 'b' fails at index 1, so the star takes the first 'a' and "ab" then matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The whole text must match: "mailto:" alone does not cover "mailto:x".
  return p == pattern.size();
}

}  // namespace platform
