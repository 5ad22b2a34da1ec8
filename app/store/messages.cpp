#include "app/store/messages.h"

namespace app::store {

std::expected<std::int64_t, StoreError> mark_interrupted(sqlite::Connection& connection) {
  auto statement = connection.prepare(
      "UPDATE message SET status = 'failed', error = 'interrupted' WHERE status IN ('sending','streaming')");
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto ran = statement->run(); !ran) return std::unexpected(std::move(ran.error()));
  return connection.changes();
}

}  // namespace app::store
