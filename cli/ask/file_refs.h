// The --files-json value: workspace files already uploaded to the agent, to attach.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ask/gateway_request.h"

namespace tool::ask {

// Empty (after trimming) or "[]" gives none; otherwise a JSON array of objects each
// with a non-empty name and workspace_path.
std::expected<std::vector<FileRef>, std::string> parse_file_refs(std::string_view text);

}  // namespace tool::ask
