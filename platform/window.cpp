#include "platform/window.h"

#include <string>
#include <utility>

namespace platform {

namespace {

// Each call checks the thread and the window's life first, then asks the backend.
template <class Call>
auto checked(std::expected<void, Error> usable, Call&& call) -> decltype(call()) {
  if (!usable) return std::unexpected(std::move(usable.error()));
  return call();
}

}  // namespace

Window::Window(std::string label, MainThread main_thread)
    : label_(std::move(label)), main_thread_(std::move(main_thread)) {}

std::expected<void, Error> Window::usable(std::string_view operation) const {
  if (!main_thread_.is_current()) {
    return std::unexpected(Error{"window " + std::string(operation) + " called off the main thread"});
  }
  if (destroyed_) return std::unexpected(Error{"window `" + label_ + "` is destroyed"});
  return {};
}

std::expected<void, Error> Window::show() { return checked(usable("show"), [&] { return do_show(); }); }
std::expected<void, Error> Window::hide() { return checked(usable("hide"), [&] { return do_hide(); }); }
std::expected<void, Error> Window::focus() { return checked(usable("focus"), [&] { return do_focus(); }); }
std::expected<bool, Error> Window::is_visible() const {
  return checked(usable("is_visible"), [&]() -> std::expected<bool, Error> { return do_is_visible(); });
}
std::expected<bool, Error> Window::is_focused() const {
  return checked(usable("is_focused"), [&]() -> std::expected<bool, Error> { return do_is_focused(); });
}
std::expected<Size, Error> Window::inner_size() const {
  return checked(usable("inner_size"), [&]() -> std::expected<Size, Error> { return do_inner_size(); });
}
std::expected<Theme, Error> Window::theme() const {
  return checked(usable("theme"), [&]() -> std::expected<Theme, Error> { return do_theme(); });
}
std::expected<void, Error> Window::set_size(Size size) {
  return checked(usable("set_size"), [&]() -> std::expected<void, Error> {
    if (size.width <= 0 || size.height <= 0) return std::unexpected(Error{"a window size must be positive"});
    return do_set_size(size);
  });
}
std::expected<void, Error> Window::set_title(std::string_view title) {
  return checked(usable("set_title"), [&] { return do_set_title(title); });
}
std::expected<void, Error> Window::start_dragging() {
  return checked(usable("start_dragging"), [&] { return do_start_dragging(); });
}
std::expected<void, Error> Window::navigate(std::string_view app_url) {
  return checked(usable("navigate"), [&] { return do_navigate(app_url); });
}
std::expected<void, Error> Window::evaluate_script(std::string_view script, ScriptDone done) {
  return checked(usable("evaluate_script"), [&] { return do_evaluate_script(script, std::move(done)); });
}
std::expected<void, Error> Window::close() { return checked(usable("close"), [&] { return do_close(); }); }
std::expected<void, Error> Window::destroy() { return checked(usable("destroy"), [&] { return do_destroy(); }); }

}  // namespace platform
