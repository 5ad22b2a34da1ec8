// The credit account.
#include "app/commands/tables.h"
#include "app/credit/balance.h"
#include "app/credit/history.h"
#include "app/credit/pending.h"
#include "app/credit/tx_status.h"

namespace app::commands {

// Builds the credit account rows, each asynchronous and wrapped in service_call, so the main
// thread never waits for them. The running task keeps a pointer to its row in the table.
std::vector<Entry> credit_commands() {
  // Only some keys are marked with in_url: credit_charges marks startTime and endTime but leaves
  // page and pageSize out.
  return {
      service_call(async_command<&credit::credit_balance>("credit_balance", Owner::credit)),
      in_url({"startTime", "endTime"},
             service_call(async_command<&credit::credit_charges>("credit_charges", Owner::credit,
                                                                 {"page", "pageSize", "startTime", "endTime"}))),
      service_call(async_command<&credit::credit_daily_usage>("credit_daily_usage", Owner::credit, {"days"})),
      service_call(async_command<&credit::credit_pending>("credit_pending", Owner::credit)),
      service_call(async_command<&credit::credit_topups>("credit_topups", Owner::credit, {"page", "pageSize"})),
      in_url({"txHash"},
             service_call(async_command<&credit::credit_tx_status>("credit_tx_status", Owner::credit, {"txHash"}))),
  };
}

}  // namespace app::commands
