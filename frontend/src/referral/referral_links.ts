import { kServiceSiteOrigin } from "../chat/actions/share_link";

export const kInviteeTopUpBonus = 10;
export const kInviterTopUpBonus = 5;
export const kSubscriptionBonus = 50;

export const kShareHosts = { telegram: "https://t.me", x: "https://x.com" } as const;

// The code goes in as it is: the service hands out codes of letters and digits.
export function referralLink(code: string, site: string = kServiceSiteOrigin): string {
  return `${site}/?ref=${code}`;
}

export function shareText(code: string): string {
  return `Join me on Kestrelon! Use my referral code ${code} to get +${kInviteeTopUpBonus}% bonus on every top-up.`;
}

export function telegramShareUrl(code: string): string {
  return `${kShareHosts.telegram}/share/url?url=${encodeURIComponent(referralLink(code))}&text=${encodeURIComponent(shareText(code))}`;
}

export function xShareUrl(code: string): string {
  return `${kShareHosts.x}/intent/tweet?text=${encodeURIComponent(shareText(code))}&url=${encodeURIComponent(referralLink(code))}`;
}
