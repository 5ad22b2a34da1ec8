import { describe, expect, it } from "vitest";

import { amount4, backupCodeInput, backupCodeReady, shortAddress, usd } from "./format";

describe("wallet formats", () => {
  it("shortens an address longer than 19 characters to its head and tail", () => {
    expect(shortAddress("0x1234567890abcdef1234567890abcdef12345678")).toBe("0x12345678…345678");
    expect(shortAddress("So1anaWa11etAddre55")).toBe("So1anaWa11etAddre55");
  });

  it("writes dollars with two decimals and amounts with four", () => {
    expect([usd(0), usd(12.345), amount4(1.5)]).toEqual(["$0.00", "$12.35", "1.5000"]);
  });

  it.each([
    ["abcd-1234", "ABCD1234"],
    ["ab cd 12", "ABCD12"],
    ["abcd12345", "ABCD1234"],
    ["é!?", ""],
  ])("a backup code typed as %j reads %j", (typed, kept) => {
    expect(backupCodeInput(typed)).toBe(kept);
  });

  it("takes a backup code from six characters on", () => {
    expect([backupCodeReady("ABCDE"), backupCodeReady("ABCDEF")]).toEqual([false, true]);
  });
});
