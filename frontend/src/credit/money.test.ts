import { formatMoney, money, percentOf, twoDecimals } from "./money";
import { compactBalance } from "./balance_text";

describe("exact dollar amounts", () => {
  it.each([
    [1.005, 2, "1.01"],
    [2.675, 2, "2.68"],
    ["0.0000123", 6, "0.000012"],
    [-0.0000125, 6, "-0.000013"],
    [-0.000001, 2, "0.00"],
    [1e-7, 6, "0.000000"],
    ["999999999999999.994", 2, "999999999999999.99"],
    [1.5e21, 2, "1.50e21"],
    ["-9.996e17", 2, "-1.00e18"],
    [1e308, 6, "1.00e308"],
    [1e308, 0, "1e308"],
    ["25", 2, "25.00"],
  ])("%s with %i decimals reads %s", (value, places, shown) => {
    const parsed = money(value);
    expect(parsed).not.toBeNull();
    expect(formatMoney(parsed as bigint, places)).toBe(shown);
  });

  it.each([[NaN], [Infinity], [""], ["."], ["1.2.3"], ["abc"], [null], [{}]])("refuses %s", (value) => {
    expect(money(value)).toBeNull();
  });

  it("adds without float drift and takes percentages exactly", () => {
    expect(formatMoney((money(0.1) ?? 0n) + (money(0.2) ?? 0n), 20)).toBe("0.30000000000000000000");
    expect(formatMoney(percentOf(money("33.33") ?? 0n, 15), 4)).toBe("4.9995");
    expect(twoDecimals("not a number")).toBe("0.00");
  });

  it.each([
    ["4.37", "$4.37"],
    ["99.995", "$100.00"],
    ["250.4", "$250"],
    ["1234", "$1.2k"],
    ["1250", "$1.3k"],
    ["999950", "$1.0M"],
    ["2500000000", "$2.5B"],
    ["-4200000000000", "$-4.2T"],
    ["999.96e15", "$1.0e18"],
    [1e308, "$1.0e308"],
    [-1e308, "$-1.0e308"],
  ])("the badge shows %s as %s", (value, shown) => {
    expect(compactBalance(money(value) ?? 0n)).toBe(shown);
  });
});
