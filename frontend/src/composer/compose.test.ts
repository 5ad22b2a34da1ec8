import { describe, expect, it } from "vitest";

import type { WorkspaceFileRef } from "../backend/records";
import { canSubmit, chipSize, composeText, isImagePath, pastedName, startCommand, submissionOf, type Draft } from "./compose";
import { closedMenuText, matchingCommands, moveSelection } from "./slash_commands";

const file: WorkspaceFileRef = { name: "a.pdf", workspace_path: "web/a.pdf", mime_type: "application/pdf", size: 3 };
const draft = (over: Partial<Draft>): Draft => ({ input: "", images: [], files: [], quotes: [], ...over });

describe("submitting", () => {
  it.each<[string, Partial<Draft>, boolean]>([
    ["spaces only", { input: "  \n " }, false],
    ["text", { input: "hi" }, true],
    ["an image only", { images: ["/p.png"] }, true],
    ["an uploaded file only", { files: [file] }, true],
    ["a quote only", { quotes: [{ id: "q", text: "x" }] }, true],
  ])("%s", (_, over, expected) => {
    expect(canSubmit(draft(over))).toBe(expected);
    expect(submissionOf(draft(over)) !== null).toBe(expected);
  });

  it("sends a file with an empty text", () => {
    expect(submissionOf(draft({ input: "  ", files: [file] }))).toEqual({ text: "", images: [], files: [file] });
  });

  it("puts quotes first as block quotes", () => {
    expect(composeText(" why? ", [{ id: "1", text: "a\nb" }])).toBe("> a\n> b\n\nwhy?");
    expect(composeText("", [{ id: "1", text: "a" }, { id: "2", text: "c" }])).toBe("> a\n\n> c\n\n");
  });
});

describe("attachment names", () => {
  it.each([
    ["/x/photo.HEIC", true],
    ["/x/shot.jpeg", true],
    ["/x/report.pdf", false],
    ["/x/README", false],
    ["/x.png/notes", false],
    ["C:\\pics\\a.Png", true],
  ])("%s is an image: %s", (path, expected) => {
    expect(isImagePath(path)).toBe(expected);
  });

  it.each([
    ["", "image/png", "pasted-image.png"],
    ["", "image/", "pasted-image.png"],
    ["", "application/zip", "pasted-file.zip"],
    ["", "", "pasted-file.bin"],
    ["own.txt", "text/plain", "own.txt"],
  ])("pasted %j of type %j is stored as %s", (name, type, expected) => {
    expect(pastedName(name, type)).toBe(expected);
  });

  it.each([
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
  ])("%d bytes read %s", (bytes, expected) => expect(chipSize(bytes)).toBe(expected));
});

describe("slash commands", () => {
  const words = (input: string) => matchingCommands(input).map((c) => c.word);
  it.each([
    ["/", 13],
    ["/hoo", ["hooks"]],
    ["/mod", ["model", "doctor", "goal"]],
    ["/MOD", ["model", "doctor", "goal"]],
    ["/model x", []],
    ["/zzz", []],
  ])("%j lists %j", (input, expected) => {
    if (typeof expected === "number") expect(words(input)).toHaveLength(expected);
    else expect(words(input)).toEqual(expected);
  });

  it("wraps the selection both ways", () => {
    expect(moveSelection(0, 3, -1)).toBe(2);
    expect(moveSelection(2, 3, 1)).toBe(0);
  });

  it("Commands replaces ordinary text by a slash; closing drops only the slash", () => {
    expect(startCommand("hello")).toBe("/");
    expect(startCommand("/mo")).toBe("/mo");
    expect(closedMenuText("/mo")).toBe("mo");
  });
});
