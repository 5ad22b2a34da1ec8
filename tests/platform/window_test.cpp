// Child web views of a window, on the headless backend: made, moved, resized and closed
// by label; every bad request refused before the backend sees it; gone with the window.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/harness.h"
#include "platform/platform.h"

namespace {

using platform::ChildViewRecord;
using platform::Point;
using platform::Size;
using platform::Window;
using platform::headless::Harness;

using Labels = std::vector<std::string>;

// Starts two plain windows with no plugins or capabilities: the tests call Window methods
// directly, so no page command or permission is involved. Results are checked from two sides, the
// Window's own answers and what the headless backend recorded.
struct ChildViews : ::testing::Test {
  void SetUp() override {
    platform::AppConfig config;
    for (const char* label : {"main", "floating-chat"}) {
      platform::WindowRecord window;
      window.label = label;
      config.windows.push_back(window);
    }
    harness = Harness::create(platform::Builder{}, config);
    harness->start();
  }

  // Dereferences the lookup without a check, so it is only for labels set up above. The shared
  // pointer keeps the Window object usable after its window has closed, which the last test relies
  // on.
  std::shared_ptr<Window> window(const char* label) { return *harness->app().window(label); }

  std::unique_ptr<Harness> harness;
};

// Holds label, URL, position, size and the drag-and-drop flag, in that order. The query and
// fragment are there to show that the URL reaches the backend unchanged.
const ChildViewRecord kViewer{"link-viewer-webview", "https://a.test/x?q=1#part", {406, 48}, {614, 720}, false};

TEST_F(ChildViews, AreMadeMovedResizedAndClosedByLabel) {
  auto main = window("main");
  ASSERT_TRUE(main->create_child_view(kViewer));
  // Plain http with a port is accepted, and so is position 0, the lowest value allowed; -1 is
  // refused in the next test.
  ASSERT_TRUE(main->create_child_view({"second", "http://127.0.0.1:8080/", {0, 0}, {10, 10}, true}));
  EXPECT_EQ(main->child_view_labels(), (Labels{"link-viewer-webview", "second"}));

  ASSERT_TRUE(main->set_child_view_position(kViewer.label, {500, 60}));
  ASSERT_TRUE(main->set_child_view_size(kViewer.label, {520, 700}));
  // The record keeps the view as it was requested, while position and size beside it follow the
  // later move and resize.
  const auto* viewer = harness->child_view("main", kViewer.label);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->record.url, kViewer.url);
  EXPECT_EQ(viewer->position, (Point{500, 60}));
  EXPECT_EQ(viewer->size, (Size{520, 700}));
  EXPECT_TRUE(harness->child_view("main", "second")->record.drag_drop);

  ASSERT_TRUE(main->close_child_view(kViewer.label));
  EXPECT_TRUE(harness->child_view("main", kViewer.label)->closed);
  EXPECT_FALSE(harness->child_view("main", "second")->closed);
  // A closed view drops out of the window's labels at once, though the harness can still find its
  // record by label, marked closed.
  EXPECT_EQ(main->child_view_labels(), Labels{"second"});

  // A closed label is free again, and each window has labels of its own.
  ASSERT_TRUE(main->create_child_view(kViewer));
  // The closed record and the new view now share a label, and the lookup has to give the open one.
  // It is made afresh because the earlier pointer was taken for the first view.
  EXPECT_FALSE(harness->child_view("main", kViewer.label)->closed);
  EXPECT_TRUE(window("floating-chat")->create_child_view(kViewer));
}

TEST_F(ChildViews, BadRequestsAreRefusedAndChangeNothing) {
  auto main = window("main");
  ASSERT_TRUE(main->create_child_view(kViewer));
  // Uses a label that is still free, so that only the URL can be the reason for a refusal and not
  // the duplicate label.
  const auto with_url = [](std::string url) {
    ChildViewRecord record = kViewer;
    record.label = "other";
    record.url = std::move(url);
    return record;
  };
  // Returns a callable and creates nothing yet; the loop below makes the request. The inner lambda
  // copies the record and the window pointer, because the parameter is gone by the time it runs.
  const auto create = [&](ChildViewRecord record) { return [=] { return main->create_child_view(record); }; };
  // The error is a fragment looked for inside the message, so a case pins down the reason without
  // repeating the whole text.
  const struct {
    const char* what;
    std::function<std::expected<void, platform::Error>()> call;
    const char* error;
  } cases[] = {
      {"file URL", create(with_url("file:///etc/passwd")), "only http and https URLs are shown"},
      {"script URL", create(with_url("javascript:alert(1)")), "a child web view cannot load `javascript:alert(1)`"},
      {"app page", create(with_url("kestrelon-app://localhost/index.html")), "only http and https URLs are shown"},
      {"data URL", create(with_url("data:text/html,<p>x</p>")), "a child web view cannot load"},
      {"no host", create(with_url("https:///path")), "no host"},
      {"not a URL", create(with_url("a.test/page")), "a child web view cannot load `a.test/page`"},
      {"empty label", create({"", kViewer.url, {0, 0}, {10, 10}, false}), "`` is not a valid child web view label"},
      {"label with a space", create({"a b", kViewer.url, {0, 0}, {10, 10}, false}), "is not a valid child web view label"},
      {"same label", create(kViewer), "window `main` already has a child web view labelled `link-viewer-webview`"},
      {"zero width", create({"other", kViewer.url, {0, 0}, {0, 10}, false}), "size must be positive"},
      {"negative position", create({"other", kViewer.url, {-1, 0}, {10, 10}, false}), "position must not be negative"},
      {"move unknown", [&] { return main->set_child_view_position("other", {1, 1}); },
       "window `main` has no child web view labelled `other`"},
      {"move off the page", [&] { return main->set_child_view_position(kViewer.label, {0, -5}); },
       "position must not be negative"},
      {"resize unknown", [&] { return main->set_child_view_size("other", {1, 1}); }, "no child web view labelled `other`"},
      {"resize to nothing", [&] { return main->set_child_view_size(kViewer.label, {100, 0}); }, "size must be positive"},
      {"close unknown", [&] { return main->close_child_view("other"); }, "no child web view labelled `other`"},
  };
  // The order helps to catch leftovers: if a refused create had still made `other`, the later
  // requests to move, resize or close an unknown `other` would succeed and fail the test.
  for (const auto& c : cases) {
    auto result = c.call();
    // Stops the test on an unexpected success, since the next line reads the error, which exists
    // only after a refusal.
    ASSERT_FALSE(result) << c.what;
    EXPECT_NE(result.error().message.find(c.error), std::string::npos) << c.what << ": " << result.error().message;
  }
  EXPECT_EQ(main->child_view_labels(), Labels{kViewer.label});
  const auto& views = harness->window("main")->child_views;
  // The backend keeps records of closed views as well, so a single entry shows that no refused
  // view was made even briefly.
  ASSERT_EQ(views.size(), 1U);
  // The refused move to {0, -5} and resize to {100, 0} must not be applied in part: the valid 0
  // and 100 are dropped together with the bad values.
  EXPECT_EQ(views[0].position, kViewer.position);
  EXPECT_EQ(views[0].size, kViewer.size);
}

TEST_F(ChildViews, GoWithTheirWindowAndAreNoWindowOfTheApp) {
  // Taken before the window closes, because the checks at the end need a handle to a window that
  // no longer exists.
  auto floating = window("floating-chat");
  ASSERT_TRUE(floating->create_child_view(kViewer));
  // A child view is not a page of the app: no window by its label, no bridge to call.
  EXPECT_FALSE(harness->app().window(kViewer.label));
  EXPECT_EQ(harness->app().window_labels(), (Labels{"main", "floating-chat"}));
  EXPECT_FALSE(harness->invoke(kViewer.label, "plugin:app|version"));

  ASSERT_TRUE(harness->request_close("floating-chat"));
  EXPECT_TRUE(harness->child_view("floating-chat", kViewer.label)->closed);
  // For a closed window this is an error and not an empty list, so a caller can tell a window
  // without views from one that is gone.
  EXPECT_FALSE(floating->child_view_labels());
  EXPECT_FALSE(floating->create_child_view(kViewer));
}

}  // namespace
