// Windows: each shows one app page in a web view and is known by its label.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "platform/invocation.h"
#include "platform/main_thread.h"

namespace platform {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

enum class Theme { light, dark };

// A monitor's area in physical pixels, with its scale (physical pixels per logical one).
struct Monitor {
  Point position;
  Size size;
  double scale = 1.0;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// Where a window is, frame included, in physical pixels of the desktop.
struct Geometry {
  Point outer_position;
  Size outer_size;
  double scale = 1.0;
  std::optional<Monitor> monitor;  // the one the window is on, when the desktop says
  bool fullscreen = false;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// How a window is made. `url` is an app page: a path of the app's own files, optionally
// with a query and fragment ("index.html#floating-chat?conv=7"), never an outside URL.
struct WindowRecord {
  std::string label;
  std::string url = "index.html";
  std::string title;
  Size size{800, 600};
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool decorations = true;
  bool center = false;
  bool always_on_top = false;
  bool transparent = false;  // the window and its page's background
  // A shadow under the window, also without decorations, where the desktop can draw one.
  bool shadow = false;
};

// A child web view: a plain browser view placed over a window's app page (the link
// viewer's). It shows one outside page and gets nothing of the app: no command bridge,
// no app scheme, no events. Its label is unique within its window. The window's app page
// gets the event "webview:location" {label, url} whenever the page a child view shows
// has another address (a redirect, a location its script set, a link followed).
struct ChildViewRecord {
  std::string label;
  std::string url;  // http or https only
  Point position;   // logical pixels from the top-left of the window's page
  Size size;        // logical pixels, both positive
  bool drag_drop = false;  // whether things may be dropped onto the page
};

// What happens to a window; the window-event handler may change the mutable fields.
struct CloseRequested {
  bool prevent = false;  // set to keep the window
};
struct FocusChanged {
  bool focused = false;
};
struct Resized {
  Size size;  // inner size in logical pixels
};
struct ThemeChanged {
  Theme theme = Theme::light;
};
struct Destroyed {};
using WindowEvent = std::variant<CloseRequested, FocusChanged, Resized, ThemeChanged, Destroyed>;

// A window as the application sees it. Every call is for the main thread (elsewhere it
// answers an error) and fails once the window is destroyed; the handle itself stays
// safe to hold.
class Window {
 public:
  using ScriptDone = std::function<void(std::expected<Json, Error>)>;

  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  bool is_destroyed() const { return destroyed_; }

  std::expected<void, Error> show();
  std::expected<void, Error> hide();
  std::expected<void, Error> focus();  // shows and raises
  std::expected<bool, Error> is_visible() const;
  std::expected<bool, Error> is_focused() const;
  std::expected<Size, Error> inner_size() const;
  std::expected<Geometry, Error> geometry() const;
  std::expected<void, Error> set_size(Size size);
  std::expected<void, Error> set_title(std::string_view title);
  std::expected<Theme, Error> theme() const;
  // Moves the window with the pointer until the button is released (a page's title bar).
  std::expected<void, Error> start_dragging();
  // Loads another app page (same rules as WindowRecord::url).
  std::expected<void, Error> navigate(std::string_view app_url);
  // Runs `script` in the page; `done` (optional) gets its value as JSON on the main thread.
  std::expected<void, Error> evaluate_script(std::string_view script, ScriptDone done = {});
  // Asks to close: the window-event handler sees CloseRequested and may keep the window.
  std::expected<void, Error> close();
  // Closes without asking.
  std::expected<void, Error> destroy();

  // Child web views over this window's page; they go with the window.
  std::expected<void, Error> create_child_view(const ChildViewRecord& record);
  std::expected<void, Error> set_child_view_position(std::string_view label, Point position);
  std::expected<void, Error> set_child_view_size(std::string_view label, Size size);
  std::expected<void, Error> close_child_view(std::string_view label);
  std::expected<std::vector<std::string>, Error> child_view_labels() const;

 protected:
  Window(std::string label, MainThread main_thread);

  virtual std::expected<void, Error> do_show() = 0;
  virtual std::expected<void, Error> do_hide() = 0;
  virtual std::expected<void, Error> do_focus() = 0;
  virtual bool do_is_visible() const = 0;
  virtual bool do_is_focused() const = 0;
  virtual Size do_inner_size() const = 0;
  virtual Geometry do_geometry() const = 0;
  virtual std::expected<void, Error> do_set_size(Size size) = 0;
  virtual std::expected<void, Error> do_set_title(std::string_view title) = 0;
  virtual Theme do_theme() const = 0;
  virtual std::expected<void, Error> do_start_dragging() = 0;
  virtual std::expected<void, Error> do_navigate(std::string_view app_url) = 0;
  virtual std::expected<void, Error> do_evaluate_script(std::string_view script, ScriptDone done) = 0;
  virtual std::expected<void, Error> do_close() = 0;
  virtual std::expected<void, Error> do_destroy() = 0;
  // Called with checked arguments: the record is valid and new, the label exists.
  virtual std::expected<void, Error> do_create_child_view(const ChildViewRecord& record) = 0;
  virtual std::expected<void, Error> do_set_child_view_position(std::string_view label, Point position) = 0;
  virtual std::expected<void, Error> do_set_child_view_size(std::string_view label, Size size) = 0;
  virtual std::expected<void, Error> do_close_child_view(std::string_view label) = 0;

  // Set by the application core when the window's Destroyed event is raised; the child
  // views went with the window.
  void mark_destroyed() {
    destroyed_ = true;
    child_views_.clear();
  }

 private:
  std::expected<void, Error> usable(std::string_view operation) const;
  std::expected<void, Error> known_child_view(std::string_view label) const;

  std::string label_;
  MainThread main_thread_;
  bool destroyed_ = false;
  std::vector<std::string> child_views_;  // labels, in creation order
};

}  // namespace platform
