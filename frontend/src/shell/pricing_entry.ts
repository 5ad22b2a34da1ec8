// The pricing screen's way in. The screen listens for this page event, so whoever offers
// "Upgrade plan" need not know where it lives.
export const kOpenPricingEvent = "app:open-pricing";

export function openPricing(target: EventTarget = window): void {
  target.dispatchEvent(new Event(kOpenPricingEvent));
}
