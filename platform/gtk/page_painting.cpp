/*
 * Decides at startup whether web pages are painted on the CPU, by looking for a GPU's render node
 * and for Mesa's software override in the environment.
 */
#include "platform/gtk/page_painting.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "base/ascii_case.h"

namespace platform::gtk {

namespace {

// Mesa reads a flag as set unless it is empty or one of its "off" words.
bool mesa_flag_set(const char* value) {
  if (value == nullptr || *value == '\0') return false;
  // Case is folded first, so "No" counts as off while "2" counts as set.
  const std::string word = base::ascii_lower(value);
  constexpr std::array<std::string_view, 5> kOff{"0", "n", "no", "f", "false"};
  return std::ranges::find(kOff, word) == kOff.end();
}

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  // A missing or unreadable directory sets error, which ends the loop at once and reads as no GPU.
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

bool has_rendering_gpu(const std::filesystem::path& dri) {
  return !mesa_flag_set(std::getenv("LIBGL_ALWAYS_SOFTWARE")) && has_render_node(dri);
}

bool choose_page_painting(const std::filesystem::path& dri) {
  if (std::getenv(kCpuPaintingVariable) != nullptr || has_rendering_gpu(dri)) return false;
  return ::setenv(kCpuPaintingVariable, "1", 0) == 0;
}

}  // namespace platform::gtk
