/*
 * Follows a path one component at a time, noting each symbolic link passed, and judges the result
 * against folders the agent can write. Links are judged as well as the final place, because
 * whoever can replace a link decides where it leads.
 */
#include "cli/mcp/path_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>

#include "cli/shell/file_gate/path_resolve.h"

namespace tool::mcp {

using shell::is_within;

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows

std::expected<std::string, int> read_link(const std::string& link) {
  std::array<char, 4096> buffer{};
  const ssize_t size = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (size < 0) return std::unexpected(errno);
  // readlink does not report truncation, so a full buffer may hold a cut target and is refused;
  // 4095 bytes is the longest accepted.
  if (static_cast<std::size_t>(size) == buffer.size()) return std::unexpected(ENAMETOOLONG);
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

}  // namespace

// `current` holds the resolved part and `rest` the names still to visit. For /a/b with b linking
// to ../c, "..", "c" replace b, ".." takes /a back to the root, and the walk ends at /c.
std::expected<Walk, int> walk(std::string_view path) {
  Walk walked;
  std::deque<std::string> rest;
  for (const auto part : shell::path_components(path)) rest.emplace_back(part);
  std::string current;  // "" is the root
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // At the root rfind finds nothing and the erase does nothing, so ".." stays there.
      current.erase(std::min(current.rfind('/'), current.size()));
      continue;
    }
    std::string next = current + "/" + name;
    struct stat info {};
    if (::lstat(next.c_str(), &info) != 0) {
      // Nothing below a missing name can be a link, so the remaining names are appended as text.
      // This is a success with `exists` false, so a place that could still be created can be
      // judged.
      if (errno != ENOENT) return std::unexpected(errno);
      for (const auto& part : rest) next += "/" + part;
      walked.reached = shell::clean(next);
      walked.exists = false;
      return walked;
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxLinks) return std::unexpected(ELOOP);
      auto target = read_link(next);
      if (!target) return std::unexpected(target.error());
      walked.links.push_back(std::move(next));
      // A relative target continues from the folder holding the link.
      if (target->starts_with('/')) current.clear();
      const auto parts = shell::path_components(*target);
      rest.insert(rest.begin(), parts.begin(), parts.end());
      continue;
    }
    if (!rest.empty() && !S_ISDIR(info.st_mode)) return std::unexpected(ENOTDIR);
    current = std::move(next);
  }
  walked.reached = current.empty() ? "/" : current;
  return walked;
}

std::string server_path(std::string_view text) {
  if (text.starts_with('/')) return std::string(text);
  return shell::child_path(kServerFolder, text);
}

// Links are judged in the order they were passed, before the final place, and the first hit is
// returned. The tool folder is tested first, so a place inside both it and a writable folder is
// reported against the tool folder.
std::optional<Breach> breach(const Walk& walked, const std::optional<std::string>& tool_folder,
                             const std::vector<std::string>& writable) {
  const auto judge = [&](const std::string& place, bool link) -> std::optional<Breach> {
    if (tool_folder && is_within(place, *tool_folder)) return Breach{place, *tool_folder, link, true};
    for (const auto& folder : writable) {
      if (is_within(place, folder)) return Breach{place, folder, link, false};
    }
    return std::nullopt;
  };
  for (const auto& link : walked.links) {
    if (auto found = judge(link, true)) return found;
  }
  return judge(walked.reached, false);
}

// A path that cannot be walked counts as reached. So does a folder that merely contains a writable
// area: with /x/y writable, /x is reached too.
bool agent_reaches(const std::string& folder, const std::vector<std::string>& writable) {
  const auto walked = walk(folder);
  if (!walked) return true;
  if (breach(*walked, std::nullopt, writable)) return true;
  return std::ranges::any_of(writable, [&](const std::string& area) { return is_within(area, walked->reached); });
}

}  // namespace tool::mcp
