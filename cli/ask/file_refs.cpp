/*
 * Turns the attachment list's JSON text into file references, first parsing it leniently and then
 * checking each entry, so that an error can name the entry at fault.
 */
#include "cli/ask/file_refs.h"

#include <fmt/format.h>

#include "base/trim.h"

namespace tool::ask {

std::expected<std::vector<FileRef>, std::string> parse_file_refs(std::string_view text) {
  const std::string_view trimmed = base::trim(text);
  if (trimmed.empty()) return std::vector<FileRef>{};
  auto refs = base::json::read_text<std::vector<FileRef>>(trimmed);
  if (!refs) return std::unexpected("--files-json: invalid JSON array: " + refs.error().message());
  for (std::size_t i = 0; i < refs->size(); ++i) {
    // Absent fields were read as defaults, so a missing key and an empty string look the same
    // here. Entries count from 0.
    if ((*refs)[i].name.empty() || (*refs)[i].workspace_path.empty()) {
      return std::unexpected(fmt::format("--files-json: entry {} missing name or workspace_path", i));
    }
  }
  return std::move(*refs);
}

}  // namespace tool::ask
