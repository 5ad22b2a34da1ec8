// Repairing a message page is stable and harmless: valid JSON comes back byte for byte,
// a second repair changes nothing, and every message decoded from a page is valid text.
#include "cli/bot/chatroom_client.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string repaired = tool::bot::repair_json_strings(bytes);
  if (tool::bot::repair_json_strings(repaired) != repaired) std::abort();
  // The JSON reader takes a NUL byte for the end of its input: only text without one is
  // checked against it.
  const bool no_nul = bytes.find('\0') == std::string_view::npos;
  if (no_nul && nlohmann::json::accept(bytes) && repaired != bytes) std::abort();

  auto page = tool::bot::read_message_page(bytes);
  if (!page) return 0;
  for (const auto& listed : *page) {
    if (!listed.message) continue;
    if (listed.seq != listed.message->seq) std::abort();
    if (!base::utf8::is_valid(listed.message->content) || !base::utf8::is_valid(listed.message->sender_user_id)) {
      std::abort();
    }
  }
  return 0;
}
