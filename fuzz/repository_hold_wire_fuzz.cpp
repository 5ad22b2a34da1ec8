// What the git wrapper and the launcher say to each other to hold a repository, read from
// any bytes: no reader crashes, and whatever is read back is written again as the same
// call, request or answer.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/shell/confinement/repository_hold_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tool::shell;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto call = decode_hold_call(bytes); call && encode_hold_call(*call) != bytes) __builtin_trap();
  if (const auto request = decode_hold_request(bytes); request && encode_hold_request(*request) != bytes) __builtin_trap();
  if (const auto answer = decode_hold_answer(bytes)) {
    const auto again = decode_hold_answer(encode_hold_answer(*answer));
    if (!again || *again != *answer) __builtin_trap();
  }
  return 0;
}
