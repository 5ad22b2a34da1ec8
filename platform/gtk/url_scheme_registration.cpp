// Registers a link scheme with the desktop: a hidden desktop entry in the user's
// applications folder, made the scheme's default handler with xdg-mime.
#include <algorithm>
#include <chrono>
#include <iterator>

#include "base/atomic_file.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/process.h"
#include "platform/gtk/internal/backend.h"
#include "platform/gtk/internal/desktop_entry.h"

namespace platform::gtk {

namespace {

// Requires a lowercase letter first, then lowercase letters, digits, plus, minus or dot: web+app
// passes, App and 1app fail. The scheme goes into a file name and a desktop entry, so this also
// keeps slashes, semicolons and line breaks out of both.
bool valid_scheme(std::string_view scheme) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  return !scheme.empty() && scheme.front() >= 'a' && scheme.front() <= 'z' && std::ranges::all_of(scheme, allowed);
}

// One argument of an Exec value: inside double quotes `"`, `` ` ``, `$` and `\` take a
// backslash, then the string escaping of the file doubles every backslash, and `%`
// becomes `%%`.
std::string exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // The literal is two backslashes in the file. A dollar sign thus becomes two backslashes and
    // the dollar, and a backslash becomes four, two here and two below.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    if (c == '%') quoted += '%';
    quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  }
  return quoted + "\"";
}

// A file that is missing or cannot be read gives an empty text, which no finished entry equals, so
// the entry is then written.
std::string read_existing(const std::filesystem::path& path) { return base::read_file(path).value_or(""); }

}  // namespace

std::expected<std::string, Error> url_handler_entry(std::string_view product_name, const std::filesystem::path& program,
                                                    std::string_view scheme) {
  if (!valid_scheme(scheme)) return std::unexpected(Error{"`" + std::string(scheme) + "` is not a link scheme"});
  // Takes unsigned char because, where char is signed, the UTF-8 bytes of an accented letter would
  // be negative and pass for control characters.
  const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  const std::string path = program.string();
  // A line break in either value would end its line and start another key of the entry.
  if (product_name.empty() || std::ranges::any_of(product_name, control) || path.empty() ||
      std::ranges::any_of(path, control)) {
    return std::unexpected(Error{"the program's name or path cannot go into a desktop entry"});
  }
  // The %u stays outside the quotes, since a field code is not expanded inside them; the launcher
  // puts the link there.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + std::string(product_name) + "\n"
         "Exec=" + exec_argument(path) + " %u\n"
         "NoDisplay=true\n"
         "Terminal=false\n"
         "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
}

std::expected<void, Error> GtkBackend::register_url_scheme(std::string_view scheme) {
  auto entry = url_handler_entry(product_name_, program_path(), scheme);
  if (!entry) return std::unexpected(entry.error());
  const std::string file_name = identifier_ + "." + std::string(scheme) + "-handler.desktop";
  const auto path = std::filesystem::path(g_get_user_data_dir()) / "applications" / file_name;
  // Already registered this way: nothing to run again.
  if (read_existing(path) == *entry) return {};
  if (auto written = base::write_file_atomic(path, *entry, 0644, {.create_parents_mode = 0755}); !written) {
    return std::unexpected(Error{"could not write the link handler: " + written.error().message});
  }
  // xdg-mime is given the entry by its file name, so the file must be in place first.
  base::process::Command command{"xdg-mime", {"default", file_name, "x-scheme-handler/" + std::string(scheme)}};
  base::process::Limits limits;
  limits.time_limit = std::chrono::seconds(10);
  auto ran = base::process::run(command, limits);
  if (!ran) return std::unexpected(Error{"could not run xdg-mime: " + ran.error().message});
  if (!ran->status.success()) return std::unexpected(Error{"xdg-mime failed: " + ran->stderr_bytes});
  base::log::info("platform", "registered the link scheme with the desktop",
                  {{"action", "register_scheme"}, {"scheme", scheme}});
  return {};
}

}  // namespace platform::gtk
