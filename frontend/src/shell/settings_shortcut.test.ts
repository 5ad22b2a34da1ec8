import { describe, expect, it } from "vitest";

import { isSettingsShortcut } from "./settings_shortcut";

function element(tag: string, editable = false): HTMLElement {
  const node = document.createElement(tag);
  if (editable) node.contentEditable = "true";
  // jsdom does not compute isContentEditable from the attribute.
  Object.defineProperty(node, "isContentEditable", { value: editable });
  return node;
}

describe("Cmd+, shortcut", () => {
  it.each<[string, Partial<KeyboardEvent>, boolean]>([
    ["Command and comma on the page", { key: ",", metaKey: true, target: element("div") }, true],
    ["Control and comma", { key: ",", ctrlKey: true, target: element("button") }, true],
    ["a comma alone", { key: ",", target: element("div") }, false],
    ["Command and another key", { key: ".", metaKey: true, target: element("div") }, false],
    ["while typing in a field", { key: ",", metaKey: true, target: element("input") }, false],
    ["while typing in a text area", { key: ",", metaKey: true, target: element("textarea") }, false],
    ["in a select", { key: ",", metaKey: true, target: element("select") }, false],
    ["in an editable element", { key: ",", metaKey: true, target: element("div", true) }, false],
  ])("%s: %s", (_, event, opens) => {
    expect(isSettingsShortcut({ metaKey: false, ctrlKey: false, key: "", target: null, ...event })).toBe(opens);
  });
});
