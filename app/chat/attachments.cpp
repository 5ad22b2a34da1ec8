#include "app/chat/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "app/chat/file_types.h"
#include "app/tool/paths.h"
#include "base/regular_file.h"
#include "base/utf8.h"
#include "base/uuid.h"

namespace app::chat {

namespace {

namespace fs = std::filesystem;

// The dialog answers from the main loop's callback; no worker waits for the user.
void pick(commands::Context& context, std::vector<platform::FileFilter> filters, PickedPaths answer) {
  platform::OpenDialog dialog{.pick = platform::OpenDialog::Pick::files, .filters = std::move(filters)};
  context.app.dialogs().open(std::move(dialog), [answer](std::optional<std::vector<fs::path>> paths) {
    std::vector<std::string> texts;
    for (const auto& path : paths.value_or(std::vector<fs::path>{})) {
      texts.push_back(base::utf8::decode_lossy(path.native()));
    }
    answer.send(std::move(texts));
  });
}

bool inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Opening hands the file to whatever the desktop associates with its name: a viewer for
// documents and media, but a launcher entry, an installer, an archive of a program, a
// script or a page would run what the file holds. So a file is opened only when both
// its extension and its first bytes (when they name a type) are of a viewer's type, and
// never when it is marked executable.
bool opens_in_viewer(const fs::path& path) {
  if (!file_types::opens_in_viewer(file_types::by_extension(path.filename().native()))) return false;
  auto opened = base::RegularFile::open(path);
  if (!opened) return false;
  std::array<char, file_types::kHeadBytes> head{};
  std::size_t n = 0;
  while (n < head.size()) {
    auto got = opened->read(head.data() + n, head.size() - n);
    if (!got) return false;
    if (*got == 0) break;
    n += *got;
  }
  const std::string_view by_content = file_types::by_content(std::string_view(head.data(), n));
  if (!by_content.empty() && !file_types::opens_in_viewer(by_content)) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

tool::CliError system_error(int code) { return tool::CliError::parse(std::strerror(code)); }

}  // namespace

void chat_pick_files(commands::Context context, PickedPaths answer) { pick(context, {}, std::move(answer)); }

void chat_pick_images(commands::Context context, PickedPaths answer) {
  pick(context, {platform::FileFilter{"Images", {"png", "jpg", "jpeg", "webp", "gif"}}}, std::move(answer));
}

std::expected<void, std::string> open_local_file(platform::Opener& opener, const fs::path& path,
                                                 const std::vector<fs::path>& open_roots) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec || !fs::exists(resolved, ec)) return {};  // nothing there to open
  bool openable = false;
  for (const auto& root : open_roots) {
    std::error_code root_ec;
    const fs::path real_root = fs::weakly_canonical(root, root_ec);
    if (!root_ec && inside(resolved, real_root)) openable = true;
  }
  auto done = openable && opens_in_viewer(resolved) ? opener.open_path(resolved) : opener.reveal(resolved);
  if (!done) return std::unexpected("open failed: " + done.error().message);
  return {};
}

std::expected<void, std::string> chat_open_local_file(commands::Context context, std::string path) {
  std::vector<fs::path> roots;
  if (const auto dir = tool::paths::data_dir()) {
    roots = {*dir / "cache", *dir / "chat-paste", *dir / "chat-images"};
  }
  return open_local_file(context.app.opener(), path, roots);
}

std::string clean_pasted_name(std::string name) {
  for (char& c : name) {
    // A NUL would end the path early at the system call.
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  name.erase(0, name.find_first_not_of('.'));
  return name;
}

std::expected<std::string, tool::CliError> save_pasted_file(const fs::path& folder, std::string name,
                                                           const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(tool::CliError::parse(ec.message()));

  const std::string cleaned = clean_pasted_name(std::move(name));
  std::string file_name;
  if (cleaned.empty()) {
    file_name = "pasted-" + base::uuid_v4() + ".bin";
  } else if (!fs::exists(folder / cleaned, ec)) {
    file_name = cleaned;
  } else {
    const std::size_t dot = cleaned.rfind('.');
    file_name = dot == std::string::npos ? cleaned + "-" + base::uuid_v4()
                                         : cleaned.substr(0, dot) + "-" + base::uuid_v4() + cleaned.substr(dot);
  }
  const fs::path target = folder / file_name;

  // O_EXCL: an earlier paste is never overwritten, not even by one racing this one.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(system_error(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      ::unlink(target.c_str());
      return std::unexpected(system_error(code));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(target.c_str());
    return std::unexpected(system_error(code));
  }
  return base::utf8::decode_lossy(target.native());
}

std::expected<std::string, tool::CliError> chat_save_pasted_file(std::string name, std::vector<std::uint8_t> bytes) {
  const auto dir = tool::paths::data_dir();
  return save_pasted_file(dir ? *dir / "chat-paste" : fs::path("chat-paste"), std::move(name), bytes);
}

}  // namespace app::chat
