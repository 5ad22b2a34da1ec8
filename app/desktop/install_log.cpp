/*
 * Creates a log file for an upgrade run, starts it with a header of machine and package manager
 * facts, and appends later lines to it. start_log prunes old files, gathers the facts and hands
 * over to start_log_with, which creates the file and publishes its path in the shared `current`.
 * append_line and install_log_reveal get that path through current_log, so they have no file until
 * a start has succeeded. Pruning and creating both work relative to the folder descriptor that
 * open_folder checked.
 */
#include "app/desktop/install_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "app/desktop/app_version.h"
#include "base/process.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "platform/host/os_version.h"

namespace app::install_log {
namespace {

constexpr std::string_view kSuffix = ".log";
constexpr std::chrono::seconds kCommandLimit{20};

// Held only while the path is copied or set, not during file access, so a slow disk does not hold
// up current_log.
std::mutex current_mutex;
std::optional<std::filesystem::path> current;  // guarded by current_mutex

std::string os_error(std::string_view what, int error) { return fmt::format("{}: {}", what, std::strerror(error)); }

bool is_log_name(std::string_view name) {
  return name.size() >= kPrefix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix) &&
         base::utf8::is_valid(name);
}

// The folder, opened without following a link at its place; made 0700 when missing. One
// that is not ours, or open to others, is refused: another user could swap the logs.
std::expected<base::UniqueFd, std::string> open_folder(const std::filesystem::path& path, bool create) {
  // An existing entry is accepted at this point; the checks on the opened descriptor decide
  // whether it can be used.
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error(path.string(), errno));
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error(path.string(), errno));
  struct stat info{};
  // Owner and mode come from the open descriptor, so they describe the folder that will be used
  // even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error(path.string(), errno));
  if (info.st_uid != ::geteuid()) return std::unexpected(path.string() + " belongs to another user");
  // The mask covers the group and other permission bits: 0700 passes, while 0750 leaves 050 and is
  // refused.
  if ((info.st_mode & 077) != 0) return std::unexpected(path.string() + " is open to other users");
  return fd;
}

// Runs a header command; its standard output when it ran and printed UTF-8. Once the stop
// is requested (the application quits) nothing more is started, and a run ends.
std::optional<std::string> output_of(std::string_view program, std::string argument, const std::stop_token& stop) {
  if (stop.stop_requested()) return std::nullopt;
  base::process::Command command{std::string(program), {std::move(argument)}};
  auto ran = base::process::run(command, {.time_limit = kCommandLimit, .stop = stop});
  // The exit status is not looked at, so a command that fails but prints valid UTF-8 still yields
  // its text.
  if (!ran || !base::utf8::is_valid(ran->stdout_bytes)) return std::nullopt;
  return std::move(ran->stdout_bytes);
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  // The last position is inclusive, hence the + 1: in " ab\n" first is 1 and last is 2, which
  // gives a length of 2.
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The parent of the parent of the package manager's path ("/opt/homebrew/bin/brew" gives
// "/opt/homebrew"), or "unknown" when it has no two folders above it.
std::string prefix_of(std::string_view brew) {
  const std::filesystem::path path(brew);
  if (!path.has_parent_path()) return "unknown";
  const std::filesystem::path bin = path.parent_path();
  // The root folder is its own parent, so "/brew" ends here with "unknown", as does "bin/brew",
  // whose folder has no parent. "/bin/brew" gives "/".
  if (!bin.has_parent_path() || bin.parent_path() == bin) return "unknown";
  return base::utf8::decode_lossy(bin.parent_path().string());
}

std::string exists_word(const std::string& path) {
  std::error_code error;
  // The overload with an error code does not throw; a path that cannot be examined counts as not
  // existing.
  return std::filesystem::exists(path, error) ? "true" : "false";
}

}  // namespace

std::filesystem::path folder(const std::filesystem::path& root) {
  std::error_code error;
  // Links in the root are resolved here, because O_NOFOLLOW in open_folder guards only the last
  // component, the per-user folder. A root that cannot be resolved is used as given.
  std::filesystem::path base = std::filesystem::canonical(root, error);
  if (error) base = root;
  return base / fmt::format("kestrelon-app-{}", ::geteuid());
}

void prune_old_logs(const std::filesystem::path& root, std::chrono::system_clock::time_point now) {
  auto dir = open_folder(folder(root), /*create=*/false);
  if (!dir) return;
  // fdopendir takes the descriptor over; a duplicate keeps ours for the *at calls.
  DIR* listing = ::fdopendir(::dup(dir->get()));
  if (listing == nullptr) return;
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const auto max_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kMaxAge).count();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!is_log_name(name)) continue;
    struct stat info{};
    // A link is examined itself, not its target, so a link with a log's name fails the regular
    // file test and stays.
    if (::fstatat(dir->get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    if (modified_ns > now_ns) continue;  // from the future: its age is unknown
    // The comparison is strict: a file exactly 604,800 seconds old stays, and one nanosecond more
    // deletes it.
    if (now_ns - modified_ns > max_ns) (void)::unlinkat(dir->get(), entry->d_name, 0);
  }
  ::closedir(listing);
}

HeaderFacts gather_facts(std::string_view brew, const std::stop_token& stop) {
  HeaderFacts facts;
  const std::string os = platform::host::describe(platform::host::os_version());
  facts.os = os.empty() ? "(sw_vers failed)" : os;
  if (auto version = output_of(brew, "--version", stop)) {
    const std::string_view text = *version;
    const std::string_view first = text.substr(0, text.find('\n'));
    // Drops the carriage return of a CRLF line end, so "4.2.0\r\nmore" gives "4.2.0".
    facts.brew_version = text.empty() ? "unknown" : std::string(first.ends_with('\r') ? first.substr(0, first.size() - 1) : first);
  } else {
    facts.brew_version = "(brew --version failed)";
  }
  auto taps = output_of(brew, "tap", stop);
  // Only the ends are trimmed, so several taps keep their line breaks and spread over several
  // header lines. A successful run without output leaves the text empty.
  facts.taps = taps ? std::string(trimmed(*taps)) : "(brew tap failed)";
  return facts;
}

std::string header(std::string_view brew, const HeaderFacts& facts, std::int64_t start_time, std::int64_t pid) {
  const std::string prefix = prefix_of(brew);
  const std::string tap_dir = prefix + "/Library/Taps/kestrelon/tap";
  const std::string formula = tap_dir + "/Formula/kestrelon-app.rb";
  const std::string caskroom = prefix + "/Caskroom/kestrelon-app-release";
  // The exists marks are looked up while this text is built, not when the facts were gathered.
  return fmt::format(
      "=== Kestrelon app install log ===\n"
      "start_time: {}  pid: {}\n"
      "app_version: {}\n"
      "os: {}\n"
      "brew: {}\n"
      "brew_version: {}\n"
      "HOMEBREW_PREFIX: {}\n"
      "tap_dir: {} (exists: {})\n"
      "formula_file: {} (exists: {})\n"
      "caskroom: {} (exists: {})\n"
      "taps: {}\n"
      "command: brew update && brew upgrade kestrelon && brew upgrade [--cask] kestrelon-app[-release] "
      "(channel auto-detected)\n"
      "\n",
      start_time, pid, kAppVersion, facts.os, brew, facts.brew_version, prefix, tap_dir, exists_word(tap_dir), formula,
      exists_word(formula), caskroom, exists_word(caskroom), facts.taps);
}

std::expected<std::filesystem::path, std::string> start_log(std::string_view brew, const std::filesystem::path& root,
                                                            const std::stop_token& stop) {
  prune_old_logs(root);
  return start_log_with(brew, gather_facts(brew, stop), root);
}

std::expected<std::filesystem::path, std::string> start_log_with(std::string_view brew, const HeaderFacts& facts,
                                                                 const std::filesystem::path& root) {
  const std::filesystem::path where = folder(root);
  auto dir = open_folder(where, /*create=*/true);
  if (!dir) return std::unexpected(dir.error());
  // One clock reading serves both the header's start_time and the file name, so the two agree.
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t pid = ::getpid();
  const std::string text = header(brew, facts, seconds, pid);
  const std::string stem = fmt::format("{}{}-{}", kPrefix, pid, seconds);
  // Ten names are tried: attempt 0 uses the plain stem, 1 to 9 add "-1" to "-9". If all are taken,
  // the loop ends and EEXIST is reported.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string name = attempt == 0 ? stem + ".log" : fmt::format("{}-{}.log", stem, attempt);
    // O_EXCL fails on an existing entry, so an earlier log is not overwritten. Only that failure
    // leads to the next name; another one ends the start.
    base::UniqueFd file(::openat(dir->get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
      if (errno == EEXIST) continue;
      return std::unexpected(os_error((where / name).string(), errno));
    }
    const ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written != static_cast<ssize_t>(text.size())) {
      // A short write sets no errno, so it is reported as EIO. The value is saved before unlinkat,
      // which may change errno; the removal keeps a log with a cut header from staying behind.
      const int error = written < 0 ? errno : EIO;
      (void)::unlinkat(dir->get(), name.c_str(), 0);
      return std::unexpected(os_error((where / name).string(), error));
    }
    // Only a file with its complete header becomes current, which is why the earlier returns leave
    // the previous log in place.
    std::lock_guard lock(current_mutex);
    current = where / name;
    return *current;
  }
  return std::unexpected(os_error((where / stem).string(), EEXIST));
}

void append_line(std::string_view line) {
  const auto path = current_log();
  if (!path) return;
  // The file is opened afresh for each line, and O_APPEND places the write at the end the file has
  // at that moment.
  base::UniqueFd file(::open(path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return;
  // Text and line feed share one buffer so that another appender cannot land between them.
  std::string whole(line);
  whole.push_back('\n');
  (void)!::write(file.get(), whole.data(), whole.size());
}

std::optional<std::filesystem::path> current_log() {
  std::lock_guard lock(current_mutex);
  return current;
}

std::expected<std::string, std::string> install_log_reveal(commands::Context context) {
  const auto path = current_log();
  if (!path) return std::unexpected(std::string("no install log yet"));
  // The lossy text serves only the messages and the answer; lstat and the opener get the path's
  // own bytes.
  const std::string text = base::utf8::decode_lossy(path->string());
  struct stat info{};
  if (::lstat(path->c_str(), &info) != 0) return std::unexpected("log file vanished: " + text);
  if (auto revealed = context.app.opener().reveal(*path); !revealed) return std::unexpected(revealed.error().message);
  return text;
}

}  // namespace app::install_log
