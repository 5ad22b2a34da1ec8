/*
 * Derives how far commands may grow from the machine's physical memory, and carries two of those
 * bounds over a command line. launcher_bound_arguments writes each as a flag and a decimal number,
 * and bounds_from_arguments reads the same flags back. The tmpfs sizes are not written, so they
 * come back as zero.
 */
#include "cli/shell/confinement/command_bounds.h"

#include <unistd.h>

#include <charconv>
#include <string_view>

namespace tool::shell {

namespace {

constexpr std::string_view kProcessesFlag = "--processes=";
constexpr std::string_view kMemoryFlag = "--memory=";

std::uint64_t machine_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::uint64_t{4} << 30;  // as if a small machine
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

// Zero is refused like unreadable text, so a bound still zero after parsing means its flag never
// came. On failure `into` keeps its value.
bool read_value(std::string_view arg, std::string_view flag, std::uint64_t& into) {
  if (!arg.starts_with(flag)) return false;
  const auto text = arg.substr(flag.size());
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return false;
  into = value;
  return true;
}

}  // namespace

CommandBounds bounds_for_this_machine() {
  const auto memory = machine_memory();
  // With the 4 GiB fallback this gives /tmp 1 GiB, /dev/shm 512 MiB and 2 GiB of data.
  return {.tmp_bytes = memory / 4, .shm_bytes = memory / 8, .memory_bytes = memory / 2, .processes = kProcessBound};
}

std::vector<std::string> launcher_bound_arguments(const CommandBounds& bounds) {
  return {std::string(kProcessesFlag) + std::to_string(bounds.processes),
          std::string(kMemoryFlag) + std::to_string(bounds.memory_bytes)};
}

std::expected<CommandBounds, std::string> bounds_from_arguments(const std::vector<std::string>& args) {
  CommandBounds bounds;
  for (const auto& arg : args) {
    // A known flag with a bad value, such as --memory=12k, is reported as unknown too. When a flag
    // is repeated, the last value counts.
    if (!read_value(arg, kProcessesFlag, bounds.processes) && !read_value(arg, kMemoryFlag, bounds.memory_bytes)) {
      return std::unexpected("unknown launcher argument: " + arg);
    }
  }
  if (bounds.processes == 0 || bounds.memory_bytes == 0) return std::unexpected("the launcher needs its bounds");
  return bounds;
}

}  // namespace tool::shell
