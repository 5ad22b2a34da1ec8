/*
 * Puts the shared checks in front of the backend's do_ methods. A public operation passes the
 * result of usable and a lambda to checked, and the lambda tests its arguments before making the
 * virtual call. child_views_ records the live child labels: it gains one after the backend has
 * made the view and loses one after the backend has closed it, so an error from the backend leaves
 * it unchanged. The list has no lock because these methods touch it only past the main-thread
 * check.
 */
#include "platform/window.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "base/url.h"
#include "platform/internal/label.h"

namespace platform {

namespace {

// Each call checks the thread and the window's life first, then asks the backend.
template <class Call>
auto checked(std::expected<void, Error> usable, Call&& call) -> decltype(call()) {
  // The lambda runs only past this line, so it may assume the main thread and a window not yet
  // destroyed.
  if (!usable) return std::unexpected(std::move(usable.error()));
  return call();
}

// A child view shows outside web pages only: no app page, no local file, no script URL.
std::expected<void, Error> check_child_view_url(std::string_view url) {
  const auto refuse = [&](std::string_view why) {
    return std::unexpected(Error{"a child web view cannot load `" + std::string(url) + "`: " + std::string(why)});
  };
  std::string scheme(url.substr(0, url.find(':') == std::string_view::npos ? 0 : url.find(':')));
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https") return refuse("only http and https URLs are shown");
  // The parser reads absolute URIs, which have no fragment; the fragment stays the page's.
  if (auto parts = base::url::parse(url.substr(0, url.find('#'))); !parts) return refuse(parts.error());
  return {};
}

std::expected<void, Error> check_size(Size size) {
  if (size.width <= 0 || size.height <= 0) return std::unexpected(Error{"a child web view's size must be positive"});
  return {};
}

// Zero is accepted here, unlike in check_size: (0, 0) is the page's top-left corner.
std::expected<void, Error> check_position(Point position) {
  if (position.x < 0 || position.y < 0) return std::unexpected(Error{"a child web view's position must not be negative"});
  return {};
}

}  // namespace

Window::Window(std::string label, MainThread main_thread)
    : label_(std::move(label)), main_thread_(std::move(main_thread)) {}

// The thread test comes first because destroyed_ is a plain bool without synchronisation; a call
// from another thread returns before reading it.
std::expected<void, Error> Window::usable(std::string_view operation) const {
  if (!main_thread_.is_current()) {
    return std::unexpected(Error{"window " + std::string(operation) + " called off the main thread"});
  }
  if (destroyed_) return std::unexpected(Error{"window `" + label_ + "` is destroyed"});
  return {};
}

// Success means the label is in child_views_, so create_child_view treats success as a duplicate
// while the other callers treat failure as an unknown label.
std::expected<void, Error> Window::known_child_view(std::string_view label) const {
  if (std::ranges::find(child_views_, label) != child_views_.end()) return {};
  return std::unexpected(Error{"window `" + label_ + "` has no child web view labelled `" + std::string(label) + "`"});
}

std::expected<void, Error> Window::show() { return checked(usable("show"), [&] { return do_show(); }); }
std::expected<void, Error> Window::hide() { return checked(usable("hide"), [&] { return do_hide(); }); }
std::expected<void, Error> Window::focus() { return checked(usable("focus"), [&] { return do_focus(); }); }
std::expected<bool, Error> Window::is_visible() const {
  // The return type is spelled out because checked takes its own from the lambda, and the plain
  // bool of do_is_visible could not carry an error. The getters below do the same.
  return checked(usable("is_visible"), [&]() -> std::expected<bool, Error> { return do_is_visible(); });
}
std::expected<bool, Error> Window::is_focused() const {
  return checked(usable("is_focused"), [&]() -> std::expected<bool, Error> { return do_is_focused(); });
}
std::expected<Size, Error> Window::inner_size() const {
  return checked(usable("inner_size"), [&]() -> std::expected<Size, Error> { return do_inner_size(); });
}
std::expected<Geometry, Error> Window::geometry() const {
  return checked(usable("geometry"), [&]() -> std::expected<Geometry, Error> { return do_geometry(); });
}
std::expected<Theme, Error> Window::theme() const {
  return checked(usable("theme"), [&]() -> std::expected<Theme, Error> { return do_theme(); });
}
std::expected<void, Error> Window::set_size(Size size) {
  return checked(usable("set_size"), [&]() -> std::expected<void, Error> {
    // Tested inside the lambda, so a wrong thread or a destroyed window is reported ahead of a bad
    // size.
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
  // When usable refuses, done is dropped without being called; the returned error is then the only
  // notice the caller gets.
  return checked(usable("evaluate_script"), [&] { return do_evaluate_script(script, std::move(done)); });
}
std::expected<void, Error> Window::close() { return checked(usable("close"), [&] { return do_close(); }); }
std::expected<void, Error> Window::destroy() { return checked(usable("destroy"), [&] { return do_destroy(); }); }

std::expected<void, Error> Window::create_child_view(const ChildViewRecord& record) {
  return checked(usable("create_child_view"), [&]() -> std::expected<void, Error> {
    if (!internal::is_valid_label(record.label)) {
      return std::unexpected(Error{"`" + record.label + "` is not a valid child web view label"});
    }
    if (known_child_view(record.label)) {
      return std::unexpected(Error{"window `" + label_ + "` already has a child web view labelled `" + record.label + "`"});
    }
    // All three checks run while the list is built, and the loop returns the first failure in list
    // order: with a bad URL and a zero width, the URL error is reported.
    for (auto check : {check_child_view_url(record.url), check_position(record.position), check_size(record.size)}) {
      if (!check) return check;
    }
    auto made = do_create_child_view(record);
    // Recorded only once the view exists, so a label whose creation failed can be tried again.
    if (made) child_views_.push_back(record.label);
    return made;
  });
}

std::expected<void, Error> Window::set_child_view_position(std::string_view label, Point position) {
  return checked(usable("set_child_view_position"), [&]() -> std::expected<void, Error> {
    // An unknown label is reported ahead of a negative position, and the backend is called only
    // when both checks pass.
    for (auto check : {known_child_view(label), check_position(position)}) {
      if (!check) return check;
    }
    return do_set_child_view_position(label, position);
  });
}

std::expected<void, Error> Window::set_child_view_size(std::string_view label, Size size) {
  return checked(usable("set_child_view_size"), [&]() -> std::expected<void, Error> {
    for (auto check : {known_child_view(label), check_size(size)}) {
      if (!check) return check;
    }
    return do_set_child_view_size(label, size);
  });
}

std::expected<void, Error> Window::close_child_view(std::string_view label) {
  return checked(usable("close_child_view"), [&]() -> std::expected<void, Error> {
    if (auto known = known_child_view(label); !known) return known;
    auto closed = do_close_child_view(label);
    // Forgotten only after a successful close: if the backend fails, the view can still be moved,
    // resized or closed by its label; otherwise the label is free for a new view.
    if (closed) std::erase(child_views_, label);
    return closed;
  });
}

std::expected<std::vector<std::string>, Error> Window::child_view_labels() const {
  // Hands out a copy, so the caller's list does not follow later creations or closings.
  return checked(usable("child_view_labels"), [&]() -> std::expected<std::vector<std::string>, Error> { return child_views_; });
}

}  // namespace platform
