// How a tool server's program would reach a path, and whether the agent could have
// put what it finds there: the walk the kernel makes through links, and the places off
// limits met on the way.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool::mcp {

// Where every server starts; relative commands and arguments are taken from there.
inline constexpr std::string_view kServerFolder = "/";

// How the kernel reaches a path: every symbolic link met on the way (where the link
// itself lies) and the place reached at the end, which holds no link. A missing part
// and what follows it are taken as written: there the path would be made.
struct Walk {
  std::vector<std::string> links;
  std::string reached;
  bool exists = true;
};

// `path` is absolute. Fails with the errno of a step that fails for another reason than
// a missing part, as opening would.
std::expected<Walk, int> walk(std::string_view path);

// `text` as the server would open it: absolute as given, else below the folder it starts in.
std::string server_path(std::string_view text);

// A place off limits on the way to a path: a link on the way or the place reached.
struct Breach {
  std::string place;
  std::string folder;
  bool through_link = false;
  bool tool_folder = false;
};

// The first place off limits on the way: a link in the tool's folder (when given) or a
// folder the agent can write, else the place reached there.
std::optional<Breach> breach(const Walk& walked, const std::optional<std::string>& tool_folder,
                             const std::vector<std::string>& writable);

// Whether the agent could change what `folder` holds: it lies in (or leads through a
// link into) a folder the agent can write, or holds one. Unknowable counts as yes.
bool agent_reaches(const std::string& folder, const std::vector<std::string>& writable);

}  // namespace tool::mcp
