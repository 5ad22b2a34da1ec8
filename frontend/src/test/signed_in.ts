import { act } from "@testing-library/react";

import { sessionStore } from "../session/session";

// The window's session store as a status poll leaves it, signed in or out.
export function setSignedIn(signedIn: boolean): void {
  act(() =>
    sessionStore.setState({
      snapshot: { has_session: signedIn, had_session: signedIn, identity_paired: false, last_expiry_reason: null },
    }),
  );
}
