// The workspace side of a pass: the uploads area as the tool's "ls-remote --json" lists
// it, kept to the paths a pull may write (see workspace_path.h).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace app::sync {

struct RemoteFile {
  std::string path;  // below the uploads area, "/" between names
  std::int64_t size = 0;
  std::int64_t mtime = 0;  // whole seconds since 1970, by the workspace's clock

  bool operator==(const RemoteFile&) const = default;
};

constexpr auto json_record(base::json::For<RemoteFile>) {
  using base::json::field;
  return base::json::record<RemoteFile>("RemoteFile", field<&RemoteFile::path>("path"),
                                        field<&RemoteFile::size>("size"), field<&RemoteFile::mtime>("mtime"));
}

// The listing's entries in its order, hidden and refused paths left out (refused ones
// logged); anything but one JSON array of entries (the literal null included) is an
// error with the reader's message.
std::expected<std::vector<RemoteFile>, std::string> read_listing(std::string_view output);

}  // namespace app::sync
