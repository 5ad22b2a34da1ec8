/*
 * Stores type-erased shared pointers by type_index under one mutex; the header's templates erase
 * the type on insert and cast it back after find, which match because both use typeid(T) as the
 * key.
 */
#include "platform/managed_state.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/log.h"

namespace platform {

namespace {

std::string readable_name(std::type_index type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence free as the deleter; when it fails, the raw
  // type name is used.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

bool ManagedState::insert_erased(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  const bool inserted = values_.emplace(type, std::move(value)).second;
  if (!inserted) {
    base::log::warn("platform", "state of this type is already managed; the new value is dropped",
                    {{"action", "manage_state"}, {"type", readable_name(type)}});
  }
  return inserted;
}

// Returns a shared_ptr copy, so the value stays alive after the lock is released. Null means
// absent, so a null pointer stored for a type also reads as missing in get.
std::shared_ptr<void> ManagedState::find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(type);
  return found == values_.end() ? nullptr : found->second;
}

Error ManagedState::missing(std::type_index type) {
  return Error{"state `" + readable_name(type) + "` is not managed by the application"};
}

}  // namespace platform
