import { acceptCardSession, acceptRecharge, checkoutToken, createCheckoutIntent, createPendingList, kCardSessionsKey, kCheckoutIntentKey, type PendingCardSession } from "./pending_lists";

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const data = new Map(Object.entries(initial));
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (key) => data.get(key) ?? null,
    key: (index) => [...data.keys()][index] ?? null,
    removeItem: (key) => void data.delete(key),
    setItem: (key, value) => void data.set(key, String(value)),
  };
}

const kNow = 100_000_000;
const card = (sessionId: string, createdAt = kNow, status: PendingCardSession["status"] = "submitted"): PendingCardSession => ({
  sessionId,
  amount: "20",
  createdAt,
  status,
});

const cardList = (storage: Storage) =>
  createPendingList({ key: kCardSessionsKey, idOf: (e: PendingCardSession) => e.sessionId, accept: acceptCardSession, storage: () => storage, now: () => kNow });

describe("pending top-up lists", () => {
  it.each([
    ["missing", undefined],
    ["not JSON", "{oops"],
    ["not an array", '{"sessionId":"a"}'],
  ])("start empty when the stored value is %s", (_, text) => {
    const storage = memoryStorage(text === undefined ? {} : { [kCardSessionsKey]: text });
    expect(cardList(storage).getState().items).toEqual([]);
  });

  it("drop elements a day old and elements of the wrong shape at load", () => {
    const stored = [card("fresh", kNow - 1000), card("old", kNow - 86_400_000), { sessionId: 3 }, { ...card("bad"), status: "weird" }];
    const list = cardList(memoryStorage({ [kCardSessionsKey]: JSON.stringify(stored) }));
    expect(list.getState().items.map((e) => e.sessionId)).toEqual(["fresh"]);
  });

  it("keep one element per id and rewrite the whole key at each change", () => {
    const storage = memoryStorage();
    const list = cardList(storage);
    list.getState().add(card("a"));
    list.getState().add({ ...card("a"), amount: "99" });
    list.getState().add(card("b"));
    list.getState().remove("a");
    expect(JSON.parse(storage.getItem(kCardSessionsKey) ?? "")).toEqual([card("b")]);
  });

  it("work in memory when storage throws", () => {
    const broken = memoryStorage();
    broken.setItem = () => {
      throw new Error("full");
    };
    const list = cardList(broken);
    list.getState().add(card("a"));
    expect(list.getState().items).toHaveLength(1);
  });

  it("keep a duplicate's booking time", () => {
    const raw = { txHash: "0xab", amount: "5", tokenSymbol: "USDC", chain: "Base", createdAt: 1, status: "duplicate", processedAt: "2026-01-02" };
    expect(acceptRecharge(raw)).toEqual(raw);
  });
});

describe("checkout intent", () => {
  it("is read once, by its own token only, and expires after an hour", () => {
    let now = 0;
    const storage = memoryStorage();
    const intent = createCheckoutIntent(() => storage, () => now);
    intent.save("25", "t1");
    for (const other of [null, undefined, "", "t2", "t1x"]) expect(intent.take(other)).toBeNull();
    expect(intent.take("t1")).toBe("25");
    expect(intent.take("t1")).toBeNull();
    intent.save("30", "t3");
    now = 3_600_001;
    expect(intent.take("t3")).toBeNull();
    expect(storage.getItem(kCheckoutIntentKey)).toBeNull();
  });

  it("makes a fresh token for each checkout", () => {
    const tokens = new Set(Array.from({ length: 8 }, checkoutToken));
    expect(tokens.size).toBe(8);
    for (const token of tokens) expect(token).toMatch(/^[0-9a-f]{32}$/);
  });

  it("counts a record without a finite start as absent", () => {
    const storage = memoryStorage({ [kCheckoutIntentKey]: '{"amount":"5","checkout":"t1","startedAt":"soon"}' });
    expect(createCheckoutIntent(() => storage, () => 0).take("t1")).toBeNull();
  });
});
