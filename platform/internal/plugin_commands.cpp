// The platform's own page commands. Each works on the calling window or the app and
// answers at once; the capability decides which a window may call.
#include <array>
#include <optional>
#include <string>
#include <type_traits>

#include "base/log.h"
#include "platform/capability.h"
#include "platform/command_args.h"
#include "platform/internal/engine.h"

namespace platform::internal {

namespace {

using Operation = Answer (*)(Engine&, Window&, const Invocation&);

// `permission` is both the key a command is looked up by and the name the capability check is
// given, so renaming one changes both. `run` is a plain function pointer, so the lambdas in the
// table cannot capture anything.
struct PluginOperation {
  std::string_view permission;  // "<plugin>|<operation>"
  std::optional<Plugin> needs;  // absent for the core's own (window, event, app)
  Operation run;
};

// Only the message text crosses to the page, as the string its promise is rejected with.
Answer failed(const Error& error) { return std::unexpected(Json(error.message)); }

// Success without a value is answered with null. The branch has to be `if constexpr`, since an
// expected<void> holds nothing to build a Json from.
template <class T>
Answer from(std::expected<T, Error> result) {
  if (!result) return failed(result.error());
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return Json(*result);
  }
}

// Declares `name` as an expected, to be read as *name, and returns from the enclosing function
// when the argument cannot be read. It needs `invocation` in scope and cannot be wrapped in
// braces, which would hide the variable. The lambdas that use it spell out `-> Answer` because its
// return has a different type from their last one. The first bad argument ends the command before
// the window or the engine is touched.
#define KESTRELON_ARG(type, name, key)                              \
  auto name = read_arg<type>(invocation, key);                      \
  if (!name) return std::unexpected(Json(std::move(name.error())))

// Both opener and shell go through here, so one scope governs them. The scope is that of the
// calling window and comes on top of the check in run_plugin_command, which covers only the
// operation, not the URL.
Answer open_in_scope(Engine& engine, Window& window, const std::string& url) {
  if (!url_in_scope(engine.config().capabilities, window.label(), url)) {
    return failed(Error{"url `" + url + "` is outside the opener scope of window `" + window.label() + "`"});
  }
  return from(engine.backend().opener().open_url(url));
}

// The count must follow the rows: too many rows do not compile, while too few would leave blank
// ones at the end with a null `run`.
const std::array<PluginOperation, 20> kOperations{{
    {"window|close", std::nullopt, [](Engine&, Window& w, const Invocation&) { return from(w.close()); }},
    {"window|start_dragging", std::nullopt,
     [](Engine&, Window& w, const Invocation&) { return from(w.start_dragging()); }},
    {"window|set_size", std::nullopt,
     [](Engine&, Window& w, const Invocation& invocation) -> Answer {
       KESTRELON_ARG(int, width, "width");
       KESTRELON_ARG(int, height, "height");
       return from(w.set_size({*width, *height}));
     }},
    {"window|is_visible", std::nullopt, [](Engine&, Window& w, const Invocation&) { return from(w.is_visible()); }},
    {"window|is_focused", std::nullopt, [](Engine&, Window& w, const Invocation&) { return from(w.is_focused()); }},
    {"window|inner_size", std::nullopt,
     [](Engine&, Window& w, const Invocation&) -> Answer {
       auto size = w.inner_size();
       if (!size) return failed(size.error());
       return Json{{"width", size->width}, {"height", size->height}};
     }},
    {"window|theme", std::nullopt,
     [](Engine&, Window& w, const Invocation&) -> Answer {
       auto theme = w.theme();
       if (!theme) return failed(theme.error());
       // Whatever is not dark is reported as light.
       return Json(*theme == Theme::dark ? "dark" : "light");
     }},
    {"window|labels", std::nullopt,
     [](Engine& engine, Window&, const Invocation&) -> Answer { return Json(engine.window_labels()); }},
    // Child web views of the calling window, by label.
    {"webview|create", std::nullopt,
     [](Engine&, Window& w, const Invocation& invocation) -> Answer {
       KESTRELON_ARG(std::string, label, "label");
       KESTRELON_ARG(std::string, url, "url");
       KESTRELON_ARG(int, x, "x");
       KESTRELON_ARG(int, y, "y");
       KESTRELON_ARG(int, width, "width");
       KESTRELON_ARG(int, height, "height");
       KESTRELON_ARG(std::optional<bool>, drag_drop, "dragDropEnabled");
       // `drag_drop` is an expected around an optional: the arrow reaches the optional, and an
       // empty one means false.
       return from(w.create_child_view({*label, *url, {*x, *y}, {*width, *height}, drag_drop->value_or(false)}));
     }},
    {"webview|set_position", std::nullopt,
     [](Engine&, Window& w, const Invocation& invocation) -> Answer {
       KESTRELON_ARG(std::string, label, "label");
       KESTRELON_ARG(int, x, "x");
       KESTRELON_ARG(int, y, "y");
       return from(w.set_child_view_position(*label, {*x, *y}));
     }},
    {"webview|set_size", std::nullopt,
     [](Engine&, Window& w, const Invocation& invocation) -> Answer {
       KESTRELON_ARG(std::string, label, "label");
       KESTRELON_ARG(int, width, "width");
       KESTRELON_ARG(int, height, "height");
       return from(w.set_child_view_size(*label, {*width, *height}));
     }},
    {"webview|close", std::nullopt,
     [](Engine&, Window& w, const Invocation& invocation) -> Answer {
       KESTRELON_ARG(std::string, label, "label");
       return from(w.close_child_view(*label));
     }},
    {"event|emit", std::nullopt,
     [](Engine& engine, Window&, const Invocation& invocation) -> Answer {
       KESTRELON_ARG(std::string, event, "event");
       KESTRELON_ARG(std::optional<Json>, payload, "payload");
       // No target is given here, where emit_to passes the label the page named. An empty payload
       // goes out as null.
       engine.emit(std::nullopt, std::move(*event), payload->value_or(nullptr));
       return Json(nullptr);
     }},
    {"event|emit_to", std::nullopt,
     [](Engine& engine, Window&, const Invocation& invocation) -> Answer {
       KESTRELON_ARG(std::string, target, "target");
       KESTRELON_ARG(std::string, event, "event");
       KESTRELON_ARG(std::optional<Json>, payload, "payload");
       // emit returns nothing, so the null answer below says only that the event was handed over,
       // not that a window or listener took it.
       engine.emit(std::move(*target), std::move(*event), payload->value_or(nullptr));
       return Json(nullptr);
     }},
    {"app|name", std::nullopt,
     [](Engine& engine, Window&, const Invocation&) -> Answer { return Json(engine.config().product_name); }},
    {"app|version", std::nullopt,
     [](Engine& engine, Window&, const Invocation&) -> Answer { return Json(engine.config().version); }},
    {"app|identifier", std::nullopt,
     [](Engine& engine, Window&, const Invocation&) -> Answer { return Json(engine.config().identifier); }},
    {"opener|open_url", Plugin::opener,
     [](Engine& engine, Window& w, const Invocation& invocation) -> Answer {
       KESTRELON_ARG(std::string, url, "url");
       return open_in_scope(engine, w, *url);
     }},
    {"shell|open", Plugin::shell,
     [](Engine& engine, Window& w, const Invocation& invocation) -> Answer {
       KESTRELON_ARG(std::string, path, "path");
       // Despite its name, the `path` argument is held to the URL scope and opened as a URL, just
       // as in opener|open_url.
       return open_in_scope(engine, w, *path);
     }},
    {"deep-link|get_current", Plugin::deep_link,
     [](Engine& engine, Window&, const Invocation&) -> Answer {
       auto current = engine.deep_links().current();
       // With nothing to report the page gets null rather than an empty value.
       if (current.empty()) return Json(nullptr);
       return Json(std::move(current));
     }},
}};

#undef KESTRELON_ARG

}  // namespace

// The command must begin with "plugin:", because the prefix is cut off by length without being
// compared: "plugin:window|close" becomes "window|close", and a command shorter than the prefix
// makes substr throw. Each way through settles the reply once, so a new early return has to reject
// it too.
void run_plugin_command(Engine& engine, Invocation& invocation) {
  const std::string_view permission = std::string_view(invocation.command).substr(std::string_view("plugin:").size());
  const PluginOperation* operation = nullptr;
  // The scan does not stop at a match, so if a permission were listed twice the later row would
  // win.
  for (const auto& candidate : kOperations) {
    if (candidate.permission == permission) operation = &candidate;
  }
  // An operation whose plugin was not added is answered exactly like an unknown one. This comes
  // before the capability check, so a missing plugin is reported as not found even to a window
  // that may not call it.
  if (operation == nullptr || (operation->needs && !engine.has_plugin(*operation->needs))) {
    invocation.reply.reject(command_not_found(invocation.command));
    return;
  }
  if (!capability_allows(engine.config().capabilities, invocation.window, permission)) {
    base::log::warn("platform", "a page command outside the capability was refused",
                    {{"action", "plugin_command"}, {"command", invocation.command}, {"window", invocation.window}});
    invocation.reply.reject(Json(invocation.command + " not allowed on window `" + invocation.window + "`"));
    return;
  }
  // The lookup can fail although the label passed the capability check, which needs only the text
  // of the label.
  auto window = engine.window(invocation.window);
  if (!window) {
    invocation.reply.reject(Json(window.error().message));
    return;
  }
  // `window` holds a shared pointer until the function returns, so the Window object outlives its
  // own operation, window|close included. The reply takes the Answer whole, value or error.
  invocation.reply.send(operation->run(engine, **window, invocation));
}

}  // namespace platform::internal
