// Child web views in a real window (run under Xvfb; skipped without a display): an app
// page places one over itself through its page commands; it shows a page from a
// loopback server where it was put, follows moves and resizes, and that page has no way
// to the backend.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui_support.h"
#include "platform/gtk/testing.h"

namespace {

using platform::App;
using platform::Json;
using platform::Window;
using platform::gtk::testing::LaidOut;

constexpr const char* kIndex = "<!doctype html><html><body>app</body></html>";

// What an outside page finds of the app's bridge, recorded as soon as it runs.
constexpr const char* kOutside = R"(<!doctype html>
<html><head><title>outside</title><script>
const handlers = window.webkit && window.webkit.messageHandlers;
window.probe = { href: location.href, bridge: typeof window.__kestrelon, handler: !!(handlers && handlers.kestrelon) };
</script></head><body>outside page</body></html>)";

// A page whose script takes the view elsewhere on its own.
constexpr const char* kScripted = R"(<!doctype html><script>location.replace("/scripted-landed");</script>)";

// One loopback HTTP server on the test's own loop: "/redirect" answers a 302 to
// "/landed", "/scripted" is kScripted, every other path kOutside.
class PageServer {
 public:
  // A constructor cannot hand a failure to its caller through gtest, so it records one and leaves
  // origin_ empty; the tests assert on that before they start.
  PageServer() : server_(soup_server_new(nullptr, nullptr)) {
    // A null path makes this the handler for all paths. The server keeps the bare this pointer, so
    // the object has to stay where it is while the server runs.
    soup_server_add_handler(server_.get(), nullptr, serve, this, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system pick a free port, which is why the origin is read back from the
    // server afterwards.
    if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      ADD_FAILURE() << "the page server could not listen: " << error->message;
      g_error_free(error);
      return;
    }
    GSList* uris = soup_server_get_uris(server_.get());
    if (uris != nullptr) {
      char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
      origin_ = text;
      g_free(text);
    }
    // The caller owns both the list and the URIs in it, so both are freed here.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // Paths are appended with their own leading slash, so the origin must not end in one.
    if (origin_.ends_with('/')) origin_.pop_back();
  }

  const std::string& origin() const { return origin_; }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  static void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
    // Requests are kept in order of arrival and without the query: /outside?x=1 is recorded as
    // /outside.
    static_cast<PageServer*>(self)->paths_.emplace_back(path);
    if (std::strcmp(path, "/redirect") == 0) {
      soup_server_message_set_redirect(message, 302, "/landed");
      return;
    }
    const char* page = std::strcmp(path, "/scripted") == 0 ? kScripted : kOutside;
    soup_server_message_set_status(message, 200, nullptr);
    // Static memory means libsoup does not copy the body, which holds because both pages are
    // string literals.
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, page, std::strlen(page));
  }

  struct Unref {
    void operator()(SoupServer* server) const { g_object_unref(server); }
  };
  std::unique_ptr<SoupServer, Unref> server_;
  std::string origin_;
  std::vector<std::string> paths_;
};

// Calls a page command from the app page; its outcome lands in window.outcomes[key].
std::string page_call(const std::string& key, const std::string& command, const Json& args) {
  // The arguments go in as JSON text, which is also valid script, so quotes in them are escaped.
  // The closing null makes the expression's value null instead of the pending promise; the result
  // is fetched later through outcome(key).
  return "(window.outcomes = window.outcomes || {}, window.__kestrelon.invoke(" + Json(command).dump() + ", " +
         args.dump() + ").then(() => { window.outcomes[" + Json(key).dump() + "] = 'ok'; }, (e) => { window.outcomes[" +
         Json(key).dump() + "] = String(e); }), null)";
}

// An outcome not there yet reads as undefined, which is turned into null so that settled() sees a
// non-string and polling goes on.
std::string outcome(const std::string& key) { return "(window.outcomes || {})[" + Json(key).dump() + "] ?? null"; }

// Accepts an outcome once it is there, keeping it in `into`.
std::function<bool(const Json&)> settled(Json& into) {
  // The target is held by reference, so it must outlive the polling. The tests declare theirs
  // outside run(), which returns after the app has ended.
  return [&into](const Json& value) {
    if (!value.is_string()) return false;
    into = value;
    return true;
  };
}

// Polls the child view's layout until it is `expected` (a mismatch fails at the time limit).
void wait_for_layout(std::shared_ptr<Window> window, std::string label, LaidOut expected, std::function<void()> next) {
  auto layout = platform::gtk::testing::child_view_layout(*window, label);
  // An empty result and a result without a layout both count as not yet, so this may be called
  // before the view has been placed.
  if (layout && *layout && (*layout)->position == expected.position && (*layout)->size == expected.size) {
    next();
    return;
  }
  // Trying again from a timer, not in a loop, lets the main loop run in between and do the layout
  // being waited for. The copies captured here keep the window and the callback alive until then.
  gui_test::after(20, [=] { wait_for_layout(window, label, expected, next); });
}

struct GuiChildViews : ::testing::Test {
  void SetUp() override {
    if (!gui_test::has_display()) GTEST_SKIP() << "no display: run the GUI tests under xvfb-run";
  }

  // Blocks until the app has exited. The steps run during setup, when the main loop has yet to
  // deliver anything, so they start chains of callbacks and one of these has to call request_exit.
  void run(std::function<void(App&, std::shared_ptr<Window>)> steps) {
    platform::AppConfig config;
    config.identifier = "com.kestrelonhub.tests.gui.childviews";
    config.product_name = "Kestrelon";
    config.version = "0.5.48";
    platform::WindowRecord main;
    main.label = "main";
    main.size = {640, 480};
    config.windows = {main};
    // The permissions name just the four webview commands that these tests invoke from the page.
    config.capabilities = {{"child-views",
                            {"main"},
                            {"webview|create", "webview|set_position", "webview|set_size", "webview|close"},
                            {}}};
    config.assets = platform::map_assets({{"/index.html", {kIndex, "text/html"}}});
    platform::Builder builder;
    // Records what reaches the application's own handler and declines it by returning false. The
    // list has to stay empty, as the platform answers the webview commands itself.
    builder.on_command([this](App&, platform::Invocation& invocation) {
      invoked.push_back(invocation.command);
      return false;
    });
    builder.setup([steps](App& app) -> std::expected<void, platform::Error> {
      auto window = app.window("main");
      if (!window) return std::unexpected(window.error());
      steps(app, *window);
      return {};
    });
    gui_test::run_app(std::move(builder), std::move(config));
  }

  std::vector<std::string> invoked;
};

TEST_F(GuiChildViews, ShowAnOutsidePageWherePlacedWithoutTheBridge) {
  PageServer server;
  ASSERT_FALSE(server.origin().empty());
  const std::string page = server.origin() + "/outside?x=1";
  // The results live outside run() because the callbacks fill them by reference while the app
  // runs; they are checked once it has ended.
  Json created, refused, moved, resized, closed, probe;
  bool child_gone = false;

  run([&](App& app, std::shared_ptr<Window> window) {
    // The window is captured by value, since this is called from callbacks that run after the
    // setup step has returned.
    const auto in_child = [window](std::string_view script, Window::ScriptDone done) {
      return platform::gtk::testing::evaluate_in_child_view(*window, "viewer", script, std::move(done));
    };
    // The steps nest because each callback has to wait for the state before it: bridge present,
    // view created, page running, view placed, moved, closed.
    gui_test::wait_for(window, "typeof window.__kestrelon", [](const Json& v) { return v == "object"; }, [&, window, in_child] {
      const Json area = {{"label", "viewer"}, {"url", page}, {"x", 40}, {"y", 30}, {"width", 300}, {"height", 200}};
      // This copy differs in its label too, so a refusal cannot come from a clash with the first
      // view's name.
      Json local = area;
      local["label"] = "local";
      local["url"] = "file:///etc/hostname";
      (void)window->evaluate_script(page_call("create", "plugin:webview|create", area));
      (void)window->evaluate_script(page_call("local", "plugin:webview|create", local));
      // This poll runs beside the chain and does not hold it up; its empty callback just lets the
      // outcome be kept.
      gui_test::wait_for(window, outcome("local"), settled(refused), [] {});
      gui_test::wait_for(window, outcome("create"), settled(created), [&, window, in_child] {
        // The value is kept even when it is not accepted, so after a timeout the last one seen is
        // still there for the checks.
        const auto probed = [&](const Json& v) {
          probe = v;
          return v.is_object();
        };
        // This polls inside the child view, not the app page: the probe must show what the outside
        // page itself can find.
        gui_test::wait_for(in_child, "window.probe ?? null", probed, [&, window] {
          wait_for_layout(window, "viewer", {{40, 30}, {300, 200}}, [&, window] {
            (void)window->evaluate_script(page_call("move", "plugin:webview|set_position", {{"label", "viewer"}, {"x", 10}, {"y", 5}}));
            (void)window->evaluate_script(
                page_call("resize", "plugin:webview|set_size", {{"label", "viewer"}, {"width", 250}, {"height", 150}}));
            gui_test::wait_for(window, outcome("move"), settled(moved), [] {});
            gui_test::wait_for(window, outcome("resize"), settled(resized), [&, window] {
              // Both commands have to take effect before this passes: position {10, 5} with the
              // old size, or the new size at {40, 30}, keeps it polling.
              wait_for_layout(window, "viewer", {{10, 5}, {250, 150}}, [&, window] {
                (void)window->evaluate_script(page_call("close", "plugin:webview|close", {{"label", "viewer"}}));
                gui_test::wait_for(window, outcome("close"), settled(closed), [&, window] {
                  // Only the outer result is tested here, not the inner layout that
                  // wait_for_layout also looks at.
                  child_gone = !platform::gtk::testing::child_view_layout(*window, "viewer");
                  // One left open goes with the window when the app ends.
                  platform::ChildViewRecord again{"again", page, {0, 0}, {100, 100}, false};
                  EXPECT_TRUE(window->create_child_view(again));
                  app.request_exit(0);
                });
              });
            });
          });
        });
      });
    });
  });

  EXPECT_EQ(created, "ok");
  EXPECT_EQ(refused, "a child web view cannot load `file:///etc/hostname`: only http and https URLs are shown");
  EXPECT_EQ(moved, "ok");
  EXPECT_EQ(resized, "ok");
  EXPECT_EQ(closed, "ok");
  EXPECT_TRUE(child_gone);
  // Reading a key from anything but an object would throw, so this has to stop the test first.
  ASSERT_TRUE(probe.is_object());
  EXPECT_EQ(probe.value("href", ""), page);
  EXPECT_EQ(probe.value("bridge", ""), "undefined") << "an outside page must not get the app's page interface";
  // The default is true so that a probe without the key fails here instead of looking like a
  // missing handler.
  EXPECT_EQ(probe.value("handler", true), false) << "an outside page must not reach the bridge's message channel";
  ASSERT_FALSE(server.paths().empty());
  // front() needs a non-empty list, hence the assertion above it.
  EXPECT_EQ(server.paths().front(), "/outside");
  EXPECT_TRUE(invoked.empty()) << "page commands never reach the application's handler";
}

// The app page hears where each child view's page is once it is there: after a
// redirect, and after the page's script set another location, never the link alone.
TEST_F(GuiChildViews, TellTheAppPageEachLocationTheirPageComesTo) {
  PageServer server;
  ASSERT_FALSE(server.origin().empty());
  Json heard;

  run([&](App& app, std::shared_ptr<Window> window) {
    gui_test::wait_for(window, "typeof window.__kestrelon", [](const Json& v) { return v == "object"; }, [&, window] {
      (void)window->evaluate_script(
          "window.locations = []; window.__kestrelon.listen('webview:location', (e) => window.locations.push(e.payload))"
          ".then(() => { window.listening = true; }); null");
      // The views are created once the listener is registered; a location reported earlier could
      // be missed.
      gui_test::wait_for(window, "window.listening === true", [](const Json& v) { return v == true; }, [&, window] {
        const auto area = [&](const char* label, const std::string& path) {
          return Json{{"label", label}, {"url", server.origin() + path}, {"x", 0}, {"y", 0}, {"width", 200}, {"height", 100}};
        };
        (void)window->evaluate_script(page_call("redirected", "plugin:webview|create", area("redirected", "/redirect")));
        (void)window->evaluate_script(page_call("scripted", "plugin:webview|create", area("scripted", "/scripted")));
        // Keeps the whole list on every poll and accepts it when both views have reached their
        // last page. The label is compared as well, so one view's arrival cannot stand for the
        // other's.
        const auto both_landed = [&](const Json& v) {
          heard = v;
          const auto landed = [&](const char* label, const char* path) {
            return std::ranges::any_of(v, [&](const Json& e) {
              return e.value("label", "") == label && e.value("url", "") == server.origin() + path;
            });
          };
          return v.is_array() && landed("redirected", "/landed") && landed("scripted", "/scripted-landed");
        };
        gui_test::wait_for(window, "window.locations", both_landed, [&app] { app.request_exit(0); });
      });
    });
  });

  ASSERT_TRUE(heard.is_array()) << heard;
  // Collects the addresses reported for one view, in the order the page heard them.
  const auto of = [&](const char* label) {
    std::vector<std::string> urls;
    for (const Json& e : heard) {
      if (e.value("label", "") == label) urls.push_back(e.value("url", ""));
    }
    return urls;
  };
  // The redirect's own address was never on screen; the scripted page was, until its script ran.
  EXPECT_EQ(of("redirected"), std::vector<std::string>{server.origin() + "/landed"});
  const auto scripted = of("scripted");
  ASSERT_FALSE(scripted.empty());
  EXPECT_EQ(scripted.back(), server.origin() + "/scripted-landed");
  // How many events arrive is left open. The prefix /scripted covers both /scripted and
  // /scripted-landed, and the check above settles which comes last.
  EXPECT_TRUE(std::ranges::all_of(scripted, [&](const std::string& url) { return url.starts_with(server.origin() + "/scripted"); }))
      << heard;
}

}  // namespace
