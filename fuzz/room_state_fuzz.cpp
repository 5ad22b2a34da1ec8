// Reads arbitrary bytes as the poll daemon's room file and chat-room identity. A file that
// reads must be written out the way the daemon writes it and read back to the same record,
// so a visit's write-back never changes what it did not touch; and a room id the daemon
// admits names one file directly inside the rooms folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_record.h"
#include "cli/bot/room_state.h"

namespace {

// The text the daemon writes a state file with.
template <class Record>
std::string file_text(const Record& record) {
  return base::json::write_ordered_json(record).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
         "\n";
}

template <class Record>
void check_round_trip(std::string_view bytes) {
  const auto read = base::json::read_text<Record>(bytes);
  if (!read) return;
  const std::string written = file_text(*read);
  const auto again = base::json::read_text<Record>(written);
  if (!again || file_text(*again) != written) std::abort();
}

void check_room_id(std::string_view id) {
  if (!tool::bot::is_room_id(id)) return;
  const std::filesystem::path rooms = "rooms";
  const auto file = (rooms / (std::string(id) + ".json")).lexically_normal();
  if (file.parent_path() != rooms || file.filename() != std::string(id) + ".json") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_round_trip<tool::bot::RoomState>(bytes);
  check_round_trip<tool::bot::ChatroomIdentity>(bytes);
  check_room_id(bytes);
  if (const auto room = base::json::read_text<tool::bot::RoomState>(bytes)) check_room_id(room->room_id);
  return 0;
}
