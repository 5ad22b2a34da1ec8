// How the wallet screens write addresses and amounts.

// At most 19 characters show whole; a longer address as its head, "…" and its tail.
export function shortAddress(address: string): string {
  return address.length <= 19 ? address : `${address.slice(0, 10)}…${address.slice(-6)}`;
}

export const usd = (value: number): string => `$${value.toFixed(2)}`;
export const amount4 = (value: number): string => value.toFixed(4);

// A backup code as typed: letters upper-cased, anything but A-Z and 0-9 dropped, at
// most 8 characters. It may be submitted from 6 characters on.
export const kBackupCodeLength = 8;
export const kBackupCodeMinimum = 6;

export function backupCodeInput(typed: string): string {
  return typed.toUpperCase().replace(/[^A-Z0-9]/g, "").slice(0, kBackupCodeLength);
}

export const backupCodeReady = (code: string): boolean => code.trim().length >= kBackupCodeMinimum;
