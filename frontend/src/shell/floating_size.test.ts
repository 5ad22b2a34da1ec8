import { describe, expect, it } from "vitest";

import { floatingConversationId, kFloatingSizeKey, logicalSize, readFloatingSize } from "./floating_size";

const storageWith = (text: string | null) => ({ getItem: (key: string) => (key === kFloatingSizeKey ? text : null) });

describe("floating chat size", () => {
  it.each<[string, string | null, object | null]>([
    ["a valid size", '{"w":420,"h":640}', { w: 420, h: 640 }],
    ["nothing stored", null, null],
    ["a side under 300", '{"w":299,"h":500}', null],
    ["text numbers", '{"w":"420","h":"640"}', null],
    ["unreadable JSON", "{w:", null],
    ["the persisted-store form", '{"state":{"w":420,"h":640},"version":1}', null],
  ])("reads %s", (_, text, size) => {
    expect(readFloatingSize(storageWith(text))).toEqual(size);
  });

  it.each<[string, [number, number, number], object | null]>([
    ["divides by the scale factor", [840, 1280, 2], { w: 420, h: 640 }],
    ["an unreadable factor counts as 1", [500, 500, Number.NaN], { w: 500, h: 500 }],
    ["299 by 500 logical pixels is not kept", [598, 1000, 2], null],
  ])("on close %s", (_, [w, h, scale], size) => {
    expect(logicalSize(w, h, scale)).toEqual(size);
  });

  it.each<[string, string | null]>([
    ["#floating-chat?conv=abc-1", "abc-1"],
    ["#floating-chat?conv=a%20b", "a b"],
    ["#floating-chat", null],
    ["#floating-chat?conv=", null],
  ])("takes the conversation from %s", (hash, id) => {
    expect(floatingConversationId(hash)).toBe(id);
  });
});
