/*
 * Judges a label by its length in bytes and by ASCII ranges alone, so the current locale cannot
 * change which labels pass.
 */
#include "platform/internal/label.h"

#include <algorithm>

namespace platform::internal {

bool is_valid_label(std::string_view label) {
  return !label.empty() && label.size() <= 64 && std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '/' || c == ':';
  });
}

}  // namespace platform::internal
