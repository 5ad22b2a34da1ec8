#include "cli/bridge/tool_server_places.h"

#include <unistd.h>

#include "cli/shell/file_gate/path_resolve.h"

namespace tool::bridge {

mcp::OffLimitsSource tool_server_off_limits(shell::FilePolicy& file_policy,
                                            std::expected<std::filesystem::path, runtime::RuntimeError> tool_binary,
                                            bool yolo) {
  if (yolo) return [] { return std::expected<mcp::OffLimits, std::string>(mcp::OffLimits{}); };
  return [&file_policy, tool_binary = std::move(tool_binary)]() -> std::expected<mcp::OffLimits, std::string> {
    if (!tool_binary) return std::unexpected("the tool's own folder is unknown: " + tool_binary.error().message);
    (void)file_policy.maybe_reload();  // logged there; the lists in force count either way
    mcp::OffLimits places{.agent_writable = file_policy.writable_folders()};
    auto folder = shell::absolute_clean(tool_binary->parent_path().native());
    if (!folder) return std::unexpected("the tool's own folder is unknown: " + folder.error());
    std::string resolved = shell::resolve_links(*folder);
    if (::access(resolved.c_str(), W_OK) == 0) places.tool_folder = std::move(resolved);
    return places;
  };
}

}  // namespace tool::bridge
