// The arguments object a command is sent with: a key whose value is undefined is left
// out, and a key the page fixes a value for gets it when the caller gave none.
export function prepare<T extends object>(args: T, defaults: Partial<T> = {}): T {
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries({ ...defaults, ...args })) {
    const given = value === undefined ? (defaults as Record<string, unknown>)[key] : value;
    if (given !== undefined) sent[key] = given;
  }
  return sent as T;
}
