// Where WebKit paints the pages. Without a GPU to drive, Mesa's software rasterizer stands
// in for one, and WebKit's GPU painting then compiles a shader for every drawing effect a
// page uses (a gradient, a blurred shadow, a glyph atlas) and keeps it: several megabytes
// each in the web process, about 50 MB for the first-run screen. Painting on the CPU draws
// the same pixels without them, so a machine with no GPU has its pages painted on the CPU.
#pragma once

#include <filesystem>

namespace platform::gtk {

// WebKit's switch to CPU painting, read once by each of its processes when it starts.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether Mesa would render with a GPU: `dri` holds a DRM render node (renderD…) and
// LIBGL_ALWAYS_SOFTWARE does not ask for the software rasterizer anyway.
bool has_rendering_gpu(const std::filesystem::path& dri = "/dev/dri");

// Without a rendering GPU, sets the variable for this process and the web processes it
// starts; a value already there (the user's own choice) stays. The programs the app
// starts inherit it too, which is what they want on a machine without a GPU. Answers whether it asked
// for CPU painting. Call it first in main: setenv is unsafe once other threads may read
// the environment, and WebKit must see the variable before its first process starts.
bool choose_page_painting(const std::filesystem::path& dri = "/dev/dri");

}  // namespace platform::gtk
