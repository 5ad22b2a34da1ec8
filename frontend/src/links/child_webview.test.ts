import { BackendError, kNoBridge } from "../backend/client";
import { FakeBridge } from "../test/fake_bridge";
import { createChildWebViews } from "./child_webview";

describe("child web views", () => {
  it("calls the platform's page operations with the label and area", async () => {
    const ok = () => Promise.resolve(null);
    const bridge = new FakeBridge({
      "plugin:webview|create": ok,
      "plugin:webview|set_position": ok,
      "plugin:webview|set_size": ok,
      "plugin:webview|close": ok,
    });
    const views = createChildWebViews(() => bridge);
    await views.create("v", { x: 406, y: 48, width: 614, height: 720 }, "https://a.test/");
    await views.setPosition("v", 10, 20);
    await views.setSize("v", 300, 200);
    await views.close("v");
    expect(bridge.calls).toEqual([
      {
        name: "plugin:webview|create",
        args: { label: "v", url: "https://a.test/", x: 406, y: 48, width: 614, height: 720, dragDropEnabled: false, acceptFirstMouse: false },
      },
      { name: "plugin:webview|set_position", args: { label: "v", x: 10, y: 20 } },
      { name: "plugin:webview|set_size", args: { label: "v", width: 300, height: 200 } },
      { name: "plugin:webview|close", args: { label: "v" } },
    ]);
  });

  it("turns a refusal or a missing bridge into a BackendError naming the operation", async () => {
    const refusal = "a child web view cannot load `file:///etc/passwd`: only http and https URLs are shown";
    const bridge = new FakeBridge({ "plugin:webview|create": () => Promise.reject(refusal) });
    const refused = createChildWebViews(() => bridge).create("v", { x: 0, y: 0, width: 1, height: 1 }, "file:///etc/passwd");
    await expect(refused).rejects.toBeInstanceOf(BackendError);
    await expect(refused).rejects.toMatchObject({ command: "webview|create", message: refusal });
    await expect(createChildWebViews(() => undefined).close("v")).rejects.toMatchObject({ command: "webview|close", message: kNoBridge });
  });
});
