/*
 * Plays a window without a screen: operations change or record into a WindowState the window holds
 * by reference, and events go out through the HeadlessBackend. Size and focus changes are left to
 * raise_later or a posted task, while Destroyed is raised directly. Child views are not erased
 * here but marked closed, and lookups by label skip the closed ones. The WindowState and the
 * backend must outlive the window.
 */
#include <algorithm>
#include <utility>

#include "platform/headless/backend.h"
#include "platform/internal/page_protocol.h"

namespace platform::headless {

// The base is initialised before the members, so it gets its copy of main_thread before the last
// initialiser moves from it.
HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, WindowState& state, MainThread main_thread)
    : WindowBase(state.record.label, main_thread), backend_(backend), state_(state), main_thread_(std::move(main_thread)) {}

void HeadlessWindow::deliver(const PageMessage& message) {
  state_.messages.push_back(message);
  // Events are only kept for inspection; an answer is also passed to the backend, which has to
  // hear that a page's call was answered.
  if (const auto* answer = std::get_if<PageAnswer>(&message)) backend_.note_answer(*answer);
}

std::expected<void, Error> HeadlessWindow::do_show() {
  state_.visible = true;
  return {};
}

std::expected<void, Error> HeadlessWindow::do_hide() {
  state_.visible = false;
  // Only a window that had the focus reports losing it, so hiding it a second time raises nothing.
  if (state_.focused) {
    state_.focused = false;
    backend_.raise_later(label(), FocusChanged{false});
  }
  return {};
}

std::expected<void, Error> HeadlessWindow::do_focus() {
  state_.visible = true;
  // The window may be gone by the time the task runs, so the task carries the backend and a copy
  // of the label instead of `this`, and looks the window up again.
  main_thread_.post([&backend = backend_, label = label()] {
    if (HeadlessWindow* window = backend.live_window(label)) backend.focus(*window, true);
  });
  return {};
}

Geometry HeadlessWindow::do_geometry() const {
  // A geometry that has been set is answered whole; otherwise the tracked size is placed on a
  // made-up monitor of 1600 by 1000 at scale 1.0.
  if (state_.geometry) return *state_.geometry;
  return Geometry{{0, 0}, state_.size, 1.0, Monitor{{0, 0}, {1600, 1000}, 1.0}, false};
}

std::expected<void, Error> HeadlessWindow::do_set_size(Size size) {
  // Each side is raised to its minimum on its own: with a minimum of 400 by 300, a request for 200
  // by 500 becomes 400 by 500. The comparison below uses the raised size, so asking again for too
  // small a window raises no second Resized.
  if (state_.record.min_size) {
    size.width = std::max(size.width, state_.record.min_size->width);
    size.height = std::max(size.height, state_.record.min_size->height);
  }
  if (size == state_.size) return {};
  state_.size = size;
  backend_.raise_later(label(), Resized{size});
  return {};
}

std::expected<void, Error> HeadlessWindow::do_set_title(std::string_view title) {
  state_.title = title;
  return {};
}

Theme HeadlessWindow::do_theme() const { return backend_.theme; }

std::expected<void, Error> HeadlessWindow::do_start_dragging() {
  ++backend_.recorded.drags;
  return {};
}

std::expected<void, Error> HeadlessWindow::do_navigate(std::string_view app_url) {
  // The address is resolved first, so a refused one leaves the window at its present URL.
  auto url = internal::app_page_url(backend_.app_scheme, app_url);
  if (!url) return std::unexpected(url.error());
  state_.url = std::move(*url);
  return {};
}

std::expected<void, Error> HeadlessWindow::do_evaluate_script(std::string_view script, ScriptDone done) {
  // The script is recorded, not run; a caller that wants a result gets JSON null from a later
  // task.
  state_.scripts.emplace_back(script);
  if (done) main_thread_.post([done = std::move(done)] { done(Json(nullptr)); });
  return {};
}

std::expected<void, Error> HeadlessWindow::do_close() {
  backend_.request_close_of(*this);
  return {};
}

std::expected<void, Error> HeadlessWindow::do_destroy() {
  // The state is brought to its end before the event is raised, so a handler that looks at it
  // finds the window hidden and its child views closed.
  state_.visible = false;
  state_.focused = false;
  state_.destroyed = true;
  for (ChildViewState& child : state_.child_views) child.closed = true;
  backend_.raise(*this, Destroyed{});
  return {};
}

// A label can occur several times in the list, since closed views stay in it; the first one still
// open counts, and null means there is none.
ChildViewState* HeadlessWindow::open_child_view(std::string_view label) {
  for (ChildViewState& child : state_.child_views) {
    if (!child.closed && child.record.label == label) return &child;
  }
  return nullptr;
}

std::expected<void, Error> HeadlessWindow::do_create_child_view(const ChildViewRecord& record) {
  // Position and size are copied beside the record, so later moves and resizes leave the record as
  // it was asked for.
  state_.child_views.push_back(ChildViewState{record, record.position, record.size, false});
  return {};
}

std::expected<void, Error> HeadlessWindow::do_set_child_view_position(std::string_view label, Point position) {
  // Needs an open child view with this label; the same holds for the size and close calls below.
  open_child_view(label)->position = position;
  return {};
}

std::expected<void, Error> HeadlessWindow::do_set_child_view_size(std::string_view label, Size size) {
  open_child_view(label)->size = size;
  return {};
}

std::expected<void, Error> HeadlessWindow::do_close_child_view(std::string_view label) {
  open_child_view(label)->closed = true;
  return {};
}

}  // namespace platform::headless
