// Values the application keeps for its whole life, one per type, handed by type to every
// command and task that asks. Safe from any thread.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "platform/error.h"

namespace platform {

class ManagedState {
 public:
  // Keeps `value` as the state of type T. A type already managed keeps its first value
  // (the new one is dropped and false returned).
  template <class T>
  bool insert(std::shared_ptr<T> value) {
    return insert_erased(typeid(T), std::move(value));
  }

  template <class T>
  std::expected<std::shared_ptr<T>, Error> get() const {
    std::shared_ptr<void> found = find(typeid(T));
    if (!found) return std::unexpected(missing(typeid(T)));
    return std::static_pointer_cast<T>(std::move(found));
  }

 private:
  bool insert_erased(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> find(std::type_index type) const;
  static Error missing(std::type_index type);

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace platform
