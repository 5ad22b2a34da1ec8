/*
 * Goes through /proc once, takes each entry whose name is a whole number as a process, and reads
 * that process's stat line for its parent and thread count. A process whose line cannot be opened,
 * read or parsed is left out without an error. A /proc that cannot be opened gives an empty list.
 */
#include "cli/shell/confinement/namespace_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace tool::shell {

namespace {

// Takes the text only if all of it is a number: "42" gives 42, while "42a" and an empty text give
// none.
std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// /proc/PID/stat: "pid (name) state ppid …", the thread count the 20th field; the name
// may hold spaces and parentheses, so the fields are counted from its last ')'.
std::optional<NamespaceProcess> read_stat(int proc, std::string_view pid) {
  const std::string path = std::string(pid) + "/stat";
  base::UniqueFd fd(::openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[1024];
  const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
  if (got <= 0) return std::nullopt;
  const std::string_view text(buffer, static_cast<std::size_t>(got));
  const auto name_end = text.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  NamespaceProcess process;
  // The dereference relies on the caller having passed a name that number() accepts, as
  // namespace_processes() does.
  process.pid = static_cast<pid_t>(*number(pid));
  std::string_view rest = text.substr(name_end + 1);
  // Fields after the name: state (3), ppid (4), … num_threads (20).
  for (int field = 3; field <= 20; ++field) {
    // The min() turns "not found" into the end of the text, so a line cut short yields empty
    // values, which number() refuses at field 4 or 20.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const auto end = std::min(rest.find(' '), rest.size());
    const auto value = rest.substr(0, end);
    rest.remove_prefix(end);
    if (field == 4 || field == 20) {
      const auto parsed = number(value);
      if (!parsed) return std::nullopt;
      if (field == 4) process.parent = static_cast<pid_t>(*parsed);
      if (field == 20) process.threads = static_cast<std::uint64_t>(std::max<std::int64_t>(*parsed, 1));
    }
  }
  return process;
}

}  // namespace

std::vector<NamespaceProcess> namespace_processes() {
  std::vector<NamespaceProcess> found;
  DIR* listing = ::opendir("/proc");
  if (listing == nullptr) return found;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.empty() || !number(name)) continue;
    if (auto process = read_stat(::dirfd(listing), name)) found.push_back(*process);
  }
  ::closedir(listing);
  return found;
}

}  // namespace tool::shell
