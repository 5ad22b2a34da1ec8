import { useState } from "react";

import { commands } from "../backend/commands";
import { creditStore, type CreditStore } from "./credit_store";

export const kMigrationReward = 10;

// Claims the migration reward once at a time, then reloads the migration status and the
// balance. A failed claim is silent: the status reload shows what is true.
export function useMigrationClaim(store: CreditStore = creditStore, claim: () => Promise<unknown> = () => commands.creditMigrationClaim()) {
  const [claiming, setClaiming] = useState(false);
  const run = async () => {
    if (claiming) return;
    setClaiming(true);
    try {
      await claim();
      await store.getState().refresh("migration", true);
      await store.getState().refresh("balance", true);
    } catch {
      // Silent by design; see above.
    } finally {
      setClaiming(false);
    }
  };
  return { claiming, claim: run };
}
