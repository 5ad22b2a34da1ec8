/*
 * Keeps the options of the last planned start as a small JSON file, replaced atomically on
 * writing; a file that is absent, over 4096 bytes or not parsable reads as no options.
 */
#include "app/agent_shell/launch_options.h"

#include <fstream>
#include <sstream>

#include "base/atomic_file.h"

namespace app::agent_shell {
namespace {

constexpr std::size_t kMostBytes = 4096;

}  // namespace

std::string launch_options_text(const LaunchOptions& options) { return base::json::write_text(options); }

std::optional<LaunchOptions> read_launch_options(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMostBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer leaves the stream in a failed state, so the byte count decides,
  // not the state. A count of 4097 means the file is over the limit.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMostBytes) return std::nullopt;
  auto options = base::json::read_text<LaunchOptions>(text);
  if (!options) return std::nullopt;
  return *options;
}

bool write_launch_options(const std::filesystem::path& file, const LaunchOptions& options) {
  return base::write_file_atomic(file, launch_options_text(options), 0644,
                                 base::AtomicWriteOptions{.create_parents_mode = 0700})
      .has_value();
}

}  // namespace app::agent_shell
