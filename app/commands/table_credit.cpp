// The credit account.
#include "app/commands/tables.h"

namespace app::commands {

std::vector<Entry> credit_commands() {
  return {
      not_built("credit_balance", Kind::async, Owner::credit),
      not_built("credit_charges", Kind::async, Owner::credit, {{"page", "optional integer"}, {"pageSize", "optional integer"}, {"startTime", "optional text"}, {"endTime", "optional text"}}),
      not_built("credit_daily_usage", Kind::async, Owner::credit, {{"days", "optional integer"}}),
      not_built("credit_pending", Kind::async, Owner::credit),
      not_built("credit_topups", Kind::async, Owner::credit, {{"page", "optional integer"}, {"pageSize", "optional integer"}}),
      not_built("credit_tx_status", Kind::async, Owner::credit, {{"txHash", "text"}}),
  };
}

}  // namespace app::commands
