/*
 * Opens a local file for a page only after judging it twice. open_for_page first checks the
 * normalised path it was given, before anything is opened, and then checks where the open file
 * itself lies, so a link swapped in between is still judged by its target. Both passes go through
 * check, which turns a protected path or one under the state root into a refusal text.
 */
#include "app/policy/local_file_guard.h"

#include <algorithm>
#include <system_error>

#include "app/identity/tool_identity.h"
#include "app/policy/file_policy.h"
#include "base/utf8.h"

namespace app::policy {
namespace {

namespace fs = std::filesystem;

fs::path absolute_normal(const fs::path& path) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(path, ignored);
  // An absolute path that cannot be worked out leaves the given one, only normalised.
  return (absolute.empty() ? path : absolute).lexically_normal();
}

bool is_within(const fs::path& path, fs::path root) {
  if (!root.has_filename()) root = root.parent_path();  // a trailing separator
  // Compared component by component, so /a/b holds /a/b itself and /a/b/c but not /a/bc.
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// The state root as written and as it resolves, since either can be the way in.
bool is_tool_state(const fs::path& path) {
  const fs::path root = absolute_normal(identity::identity_root());
  if (is_within(path, root)) return true;
  std::error_code error;
  // weakly_canonical also resolves a root whose last parts do not exist yet.
  const fs::path resolved = fs::weakly_canonical(root, error);
  return !error && is_within(path, resolved);
}

std::unexpected<std::string> refused(const fs::path& path, std::string_view why) {
  return std::unexpected("refused: " + base::utf8::decode_lossy(path.native()) + " " + std::string(why));
}

std::expected<void, std::string> check(const fs::path& path) {
  if (file::is_protected(path.native())) return refused(path, "is a protected path");
  if (is_tool_state(path)) return refused(path, "belongs to the tool's own state");
  return {};
}

}  // namespace

std::expected<base::RegularFile, std::string> open_for_page(const fs::path& path) {
  if (auto given = check(absolute_normal(path)); !given) return std::unexpected(std::move(given.error()));
  auto file = base::RegularFile::open(path);
  if (!file) return file;
  const auto resolved = file->resolved_path();
  if (!resolved) return std::unexpected("refused: where " + base::utf8::decode_lossy(path.native()) + " leads cannot be told");
  if (auto real = check(*resolved); !real) return std::unexpected(std::move(real.error()));
  return file;
}

}  // namespace app::policy
