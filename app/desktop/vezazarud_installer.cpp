/*
 * Carries one install from download to result. install() gets the script through
 * checked_installer(), stages it, opens the log and runs the shell on it, while line splitters
 * feed the output to the log, the progress callback and two bounded buffers. Until the shell has
 * started, a failure returns an error text; afterwards the outcome is a result with the end of the
 * output and a new probe. The staged file belongs to a local of install(), so it goes when that
 * returns. vezazarud_install() supplies this machine's settings.
 */
#include "app/desktop/vezazarud_installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "app/tool/paths.h"
#include "app/log_targets.h"
#include "app/desktop/vezazarud_install_log.h"
#include "app/desktop/vezazarud_installer_check.h"
#include "base/http.h"
#include "base/http_text.h"
#include "base/line_splitter.h"
#include "base/log.h"
#include "base/process.h"
#include "base/trim.h"
#include "base/unique_fd.h"

namespace app::vezazarud {
namespace {

// Searched in this order, so a system tool wins over one of the same name in the Homebrew or
// /usr/local directories.
constexpr std::string_view kInstallerPath = "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin";
// Used for each stream's buffer and again for the joined text in the result.
constexpr std::size_t kInstallOutputBytes = 16384;

// The staged installer: removed when this goes, whatever happened in between.
class StagedInstaller {
 public:
  // Process 4120 at second 1700000000 tries vezazarud-install-4120-1700000000.sh, then the same
  // stem with -1 up to -9. O_EXCL makes an existing entry fail the open, so a file already there
  // is never overwritten.
  static std::expected<StagedInstaller, std::string> write(const std::filesystem::path& folder, std::string_view bytes) {
    // time() returns -1 on failure; the clamp turns that into 0 and keeps a minus sign out of the
    // name.
    const long long now_s = std::max<long long>(0, static_cast<long long>(std::time(nullptr)));
    const std::string stem = fmt::format("vezazarud-install-{}-{}", ::getpid(), now_s);
    for (int attempt = 0; attempt < 10; ++attempt) {
      const std::filesystem::path path = folder / (attempt == 0 ? stem + ".sh" : fmt::format("{}-{}.sh", stem, attempt));
      base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!fd) {
        // Only a taken name is worth another attempt; other errors would meet the next name too.
        if (errno == EEXIST) continue;
        return std::unexpected(std::string(std::strerror(errno)));
      }
      // Takes ownership before the first byte is written, so a failed write removes the partial
      // file on return.
      StagedInstaller staged(path);
      if (auto written = write_all(fd.get(), bytes); !written) return std::unexpected(written.error());
      return staged;
    }
    return std::unexpected(std::string(std::strerror(EEXIST)));
  }

  // The source's path is emptied explicitly, since a moved-from path has no guaranteed value. An
  // empty path tells the destructor that there is nothing to remove, so the file has one owner.
  StagedInstaller(StagedInstaller&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagedInstaller& operator=(StagedInstaller&&) = delete;
  ~StagedInstaller() {
    if (!path_.empty()) (void)::unlink(path_.c_str());
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit StagedInstaller(std::filesystem::path path) : path_(std::move(path)) {}

  // A write may take fewer bytes than offered: if 4096 of 10000 go out, the loop continues with
  // the remaining 5904.
  static std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return std::unexpected(std::string(std::strerror(errno)));
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  std::filesystem::path path_;
};

// Lines joined by line feeds, of which only the end is kept: enough for tail() of `keep`
// bytes however much the installer prints.
class KeptLines {
 public:
  // For 16384 this keeps 16388 bytes, and trimming starts once the text passes 65552.
  explicit KeptLines(std::size_t keep) : keep_(keep + 4) {}
  void add(std::string_view line) {
    // Counts lines instead of testing text_, so an empty first line still gets its separator.
    // empty() likewise means no lines, not no bytes.
    if (count_++ > 0) text_.push_back('\n');
    text_.append(line);
    // Letting the text grow to four times keep_ means the erase, which shifts the kept bytes,
    // doesn't run for every line. The cut can fall inside a line, and text() can be longer than
    // keep_.
    if (text_.size() > 4 * keep_) text_.erase(0, text_.size() - keep_);
  }
  bool empty() const { return count_ == 0; }
  const std::string& text() const { return text_; }

 private:
  std::size_t keep_;
  std::size_t count_ = 0;
  std::string text_;
};

// Whole minutes are given as minutes: 900 is "15 minutes", 60 is "1 minute", 90 stays "90
// seconds".
std::string run_limit_words(std::chrono::seconds limit) {
  const long long total = limit.count();
  if (total % 60 == 0) return fmt::format("{} minute{}", total / 60, total == 60 ? "" : "s");
  return fmt::format("{} second{}", total, total == 1 ? "" : "s");
}

std::expected<std::string, std::string> download_installer(const InstallerSite& site, const InstallSetting& setting) {
  base::http::Request request;
  request.url = site.url;
  request.time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(setting.download_limit);
  request.stop = setting.sources.stop;
  auto response = base::http::exchange(request);
  if (!response) return std::unexpected(fmt::format("could not reach {}: {}", site.url, response.error().message));
  // The status is judged before body_error, so a refused request is reported by its status even if
  // its body also broke off.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(fmt::format("installer endpoint returned {}",
                                       base::trim(fmt::format("{} {}", response->status,
                                                              base::http::reason_phrase(response->status)))));
  }
  if (response->body_error) return std::unexpected("failed to download installer: " + *response->body_error);
  return std::move(response->body);
}

// The markers are looked for first, so an unrelated page sent with status 200 is refused as not
// being the installer rather than for its digest. Both checks must pass, and the text returned is
// the very one they examined.
std::expected<std::string, std::string> checked_installer(const InstallerSite& site, const InstallSetting& setting) {
  auto text = download_installer(site, setting);
  if (!text) return text;
  if (!has_installer_markers(*text)) {
    base::log::warn(log_targets::kVezazarud, "downloaded installer failed marker sanity check — refusing to run",
                    {{"action", "vezazarud_install"}, {"outcome", "marker_missing"}});
    return std::unexpected(std::string(
        "downloaded installer does not look like the canonical Vezazarud installer (signature-requirement markers "
        "missing) — refusing to run it"));
  }
  if (auto pinned = check_installer_digest(*text, site.pinned_digest); !pinned) {
    base::log::warn(log_targets::kVezazarud, "downloaded installer failed its pinned digest check — refusing to run",
                    {{"action", "vezazarud_install"}, {"outcome", site.pinned_digest.empty() ? "no_pinned_digest" : "digest_mismatch"}});
    return std::unexpected(pinned.error());
  }
  return text;
}

}  // namespace

InstallerSite installer_site() {
  const std::string base = api_base();
  std::string url = installer_url(base);
  // Derived from the final URL, because the host decides which digest applies. It must come before
  // the move below empties url.
  std::string digest = pinned_installer_digest(url);
  return InstallerSite{std::move(url), base, std::move(digest)};
}

std::string exit_words(int code, int signal) {
  if (signal == 0) return fmt::format("exit status: {}", code);
  // Gives the name without its SIG prefix, or null for a number it has no name for, in which case
  // the number stands alone.
  const char* name = ::sigabbrev_np(signal);
  return name != nullptr ? fmt::format("signal: {} (SIG{})", signal, name) : fmt::format("signal: {}", signal);
}

std::expected<VezazarudActionResult, std::string> install(const InstallerSite& site, const InstallSetting& setting) {
  auto text = checked_installer(site, setting);
  if (!text) return std::unexpected(text.error());
  auto staged = StagedInstaller::write(setting.temp_dir, *text);
  if (!staged) return std::unexpected("failed to stage installer: " + staged.error());
  // From here on, an early return also removes the staged file.
  if (!setting.data_dir) return std::unexpected(std::string("no app data dir"));
  auto log = InstallLogWriter::create(install_log_file(*setting.data_dir));
  if (!log) return std::unexpected("failed to create install log: " + log.error());

  // The log gets each line before the page does. The callback is optional, and calling an empty
  // std::function would throw.
  const auto say = [&](const std::string& line) {
    log->write_line(line);
    if (setting.progress) setting.progress(line);
  };
  say("→ installer: " + site.url);
  say("→ marker sanity check passed (pinned Apple Developer-ID requirement)");

  // The streams are kept apart because their lines interleave in the log, while the result puts
  // all of stdout before stderr.
  KeptLines out(kInstallOutputBytes);
  KeptLines err(kInstallOutputBytes);
  base::LineSplitter out_lines;
  const auto on_out_line = [&](std::string_view piece) {
    const std::string line(piece);
    say(line);
    out.add(line);
  };
  base::LineSplitter err_lines;
  // "10%\r20%\r" becomes the entries "stderr|10%" and "stderr|20%"; the blank rest is skipped. The
  // result's buffer gets the line undivided, carriage returns included.
  const auto on_err_line = [&](std::string_view err_piece) {
    const std::string line(err_piece);
    // A progress bar redraws itself after carriage returns: each drawing is an entry.
    std::string_view rest = line;
    for (;;) {
      const auto end = rest.find('\r');
      const std::string_view piece = rest.substr(0, end);
      if (!base::trim(piece).empty()) say("stderr|" + std::string(piece));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    err.add(line);
  };

  // The script is an argument to the shell, so its 0600 mode needs no execute bit.
  base::process::Command command{setting.shell.string(), {staged->path().string()}};
  command.env = {{"COORD_URL", site.coord_url}, {"PATH", std::string(kInstallerPath)}};
  const base::process::StreamCallbacks callbacks{
      .on_start = nullptr,
      .on_stdout = [&](std::string_view bytes) { out_lines.push(bytes, on_out_line); },
      .on_stderr = [&](std::string_view bytes) { err_lines.push(bytes, on_err_line); },
  };
  // The run limit stops the waiting only: an installer past it runs on and may still finish.
  auto ran = base::process::stream(command, callbacks,
                                   {.time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(setting.run_limit),
                                    .stop = setting.sources.stop,
                                    .leave_running_at_limit = true});
  // Only a failed start is an error here. Other failures of stream() fall through, so that the log
  // gets its closing lines and the caller a result.
  if (!ran && ran.error().step == base::process::Step::start) {
    return std::unexpected("failed to run installer: " + ran.error().message);
  }
  // Must follow the run and precede the verdict: a last line without an ending is still held in
  // the splitter and belongs above the closing lines.
  out_lines.finish(on_out_line);
  err_lines.finish(on_err_line);

  bool ok = false;
  // ran holds a status only on success, so this test comes first. The limit and the stop are asked
  // about before the exit status, so each gets its own words.
  if (!ran) {
    say("✗ failed to run installer: " + ran.error().message);
  } else if (ran->status.timed_out) {
    say("✗ installer timed out after " + run_limit_words(setting.run_limit));
  } else if (ran->status.stopped) {
    say("✗ installer stopped: the application is quitting");
  } else if (!ran->status.success()) {
    say("✗ installer exited with " + exit_words(ran->status.code, ran->status.signal));
  } else {
    ok = true;
  }
  say(ok ? "✓ installer finished" : "✗ installer failed");
  base::log::info(log_targets::kVezazarud, "vezazarud installer finished",
                  {{"action", "vezazarud_install"}, {"outcome", ok ? "ok" : "failed"}});

  std::string output = out.text();
  // The separator is added only between two streams that both printed. With stderr last, cutting
  // from the front costs stdout first.
  if (!out.empty() && !err.empty()) output.push_back('\n');
  output += err.text();
  return VezazarudActionResult{ok, tail(output, kInstallOutputBytes), probe(setting.sources)};
}

std::expected<VezazarudActionResult, std::string> vezazarud_install(commands::Context context) {
  platform::App& app = context.app;
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  // Reached, for example, when TMPDIR names something that isn't a directory.
  if (error) temp = "/tmp";
  // The members not named here keep their defaults: /bin/bash, 120 seconds for the download and
  // 900 for the run.
  InstallSetting setting{.data_dir = tool::paths::data_dir(),
                         .temp_dir = std::move(temp),
                         .sources = machine_sources(work_stop(app)),
                         .progress = [&app](const std::string& line) { app.emit("vezazarud:progress", line); }};
  return install(installer_site(), setting);
}

}  // namespace app::vezazarud
