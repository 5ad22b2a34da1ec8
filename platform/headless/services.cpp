// The headless system facilities: they keep what they are given and record what they
// are asked, so a test can check both.
#include <system_error>
#include <utility>

#include "platform/headless/backend.h"

namespace platform::headless {

namespace {

// The error_code overload keeps exists() from throwing; a failed lookup answers false, so a path
// that cannot be examined is reported just like a missing one.
std::expected<void, Error> existing(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return {};
  return std::unexpected(Error{"`" + path.string() + "` does not exist"});
}

}  // namespace

// The setters below pass through here before they touch `state` and return its result as their
// own, so a call from another thread changes nothing and gets an error led by `operation`.
std::expected<void, Error> HeadlessTray::on_main(std::string_view operation) const {
  return internal::require_main_thread(backend_.main_thread(), operation);
}

std::expected<void, Error> HeadlessTray::set_icon_png(std::string_view png) {
  auto ok = on_main("tray icon");
  if (ok) state.icon_png = png;
  return ok;
}

std::expected<void, Error> HeadlessTray::set_tooltip(std::string_view text) {
  auto ok = on_main("tray tooltip");
  if (ok) state.tooltip = text;
  return ok;
}

std::expected<void, Error> HeadlessTray::set_menu(std::vector<MenuItem> items) {
  auto ok = on_main("tray menu");
  if (ok) state.menu = std::move(items);
  return ok;
}

std::expected<void, Error> HeadlessTray::set_visible(bool visible) {
  auto ok = on_main("tray visibility");
  if (ok) state.visible = visible;
  return ok;
}

std::expected<void, Error> HeadlessMenuBar::set(std::vector<Submenu> replacement) {
  auto ok = internal::require_main_thread(backend_.main_thread(), "menu bar");
  if (ok) menus = std::move(replacement);
  return ok;
}

// All the work sits in the posted task, so a script queued after open() but before that task runs
// still counts. The task holds `this`, so this object must still exist when it runs.
void HeadlessDialogs::open(OpenDialog dialog, DialogDone done) {
  backend_.main_thread().post([this, dialog = std::move(dialog), done = std::move(done)] {
    backend_.recorded.dialogs.push_back(dialog);
    Script script;
    // Scripts are used up in order, one a dialog; with none left, the default-made Script decides
    // the outcome.
    if (!scripted.empty()) {
      script = std::move(scripted.front());
      scripted.pop_front();
    }
    // The callback is kept uncalled, so the caller goes on waiting until something takes it from
    // open_dialogs.
    if (script.stays_open) {
      open_dialogs.push_back(std::move(done));
      return;
    }
    done(std::move(script.paths));
  });
}

std::expected<void, Error> HeadlessOpener::open_url(std::string_view url) {
  // The check comes before the record is touched, so a refused URL leaves no trace there. Nothing
  // here requires the main thread, hence the lock around the list.
  if (auto ok = internal::check_open_url(url); !ok) return ok;
  std::lock_guard lock(backend_.recorded_mutex);
  backend_.recorded.opened_urls.emplace_back(url);
  return {};
}

std::expected<void, Error> HeadlessOpener::open_path(const std::filesystem::path& path) {
  if (auto ok = existing(path); !ok) return ok;
  std::lock_guard lock(backend_.recorded_mutex);
  backend_.recorded.opened_paths.push_back(path);
  return {};
}

std::expected<void, Error> HeadlessOpener::reveal(const std::filesystem::path& path) {
  if (auto ok = existing(path); !ok) return ok;
  std::lock_guard lock(backend_.recorded_mutex);
  backend_.recorded.revealed_paths.push_back(path);
  return {};
}

void HeadlessClipboard::read_text(std::function<void(std::optional<std::string>)> done) {
  // text_ is read when the task runs, not when the read was asked for, so a write made in between
  // is what `done` receives.
  backend_.main_thread().post([this, done = std::move(done)] { done(text_); });
}

std::expected<void, Error> HeadlessClipboard::write_text(std::string_view text) {
  auto ok = internal::require_main_thread(backend_.main_thread(), "clipboard write");
  if (ok) text_ = std::string(text);
  return ok;
}

}  // namespace platform::headless
