// Lossy decoding always yields valid text, and the validity checks agree with each other.
#include "base/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = base::utf8::is_valid(bytes);
  const std::size_t prefix = base::utf8::valid_prefix_length(bytes);
  // The two functions must agree: text is valid exactly when its valid prefix is all of it.
  if (valid != (prefix == bytes.size())) std::abort();
  if (!base::utf8::is_valid(bytes.substr(0, prefix))) std::abort();

  const std::string lossy = base::utf8::decode_lossy(bytes);
  if (!base::utf8::is_valid(lossy)) std::abort();
  if (valid && lossy != bytes) std::abort();

  const std::size_t tail = base::utf8::incomplete_tail_length(bytes);
  // A UTF-8 character takes at most four bytes, so one cut short leaves at most three.
  if (tail > 3 || tail > bytes.size()) std::abort();
  if (tail > 0 && valid) std::abort();
  // Keeping as many characters as were counted must cut nothing, which holds only if both
  // functions count alike.
  if (base::utf8::truncate_chars(lossy, base::utf8::count_chars(lossy)) != lossy) std::abort();
  return 0;
}
