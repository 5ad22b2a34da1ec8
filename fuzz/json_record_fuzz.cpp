// Reads arbitrary bytes as a nested record. Besides never crashing or throwing, it checks
// the reader's promises: a text that reads also reads as a parsed value, to the same
// record, and what is written reads back to the same text; a text that does not read is
// described without quoting any of its texts (a refused number is quoted). An Item may
// also come as an array of its values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace fuzzing {

enum class Mode { fast, deep };
constexpr auto json_enum(base::json::For<Mode>) {
  return base::json::enumeration<Mode>("Mode", {{Mode::fast, "fast"}, {Mode::deep, "deep"}});
}

struct Item {
  std::string name;
  std::optional<std::uint16_t> port;
  double weight = 0;
  Mode mode = Mode::fast;
};
constexpr auto json_record(base::json::For<Item>) {
  using base::json::field;
  return base::json::record<Item>("Item", field<&Item::name>("name"), field<&Item::port>("port").omit_if_none(),
                                  field<&Item::weight>("weight").or_default(),
                                  field<&Item::mode>("mode").or_default())
      .or_array_by_position();
}

struct Sample {
  std::string id;
  std::int64_t count = 0;
  bool on = false;
  std::vector<Item> items;
  std::optional<Item> primary;
  std::map<std::string, std::int32_t> limits;
  std::optional<nlohmann::json> extra;
  std::string note;
};
constexpr auto json_record(base::json::For<Sample>) {
  using base::json::field;
  return base::json::record<Sample>("Sample", field<&Sample::id>("id"), field<&Sample::count>("count"),
                                    field<&Sample::on>("on").or_default(), field<&Sample::items>("items").or_default(),
                                    field<&Sample::primary>("primary"), field<&Sample::limits>("limits").or_default(),
                                    field<&Sample::extra>("extra").omit_if_none(),
                                    field<&Sample::note>("note").or_default().nullable());
}

// What may stand between backquotes: the tables' own names, a refused number, and the
// syntax errors' punctuation.
bool names_only(std::string_view quoted) {
  constexpr std::string_view kNames[] = {"id",   "count", "on",     "items", "primary", "limits", "extra",
                                         "note", "name",  "port",   "weight", "mode",   "fast",   "deep"};
  if (quoted == ":" || quoted == "," || quoted == "}" || quoted == "]") return true;
  if (std::find(std::begin(kNames), std::end(kNames), quoted) != std::end(kNames)) return true;
  return !quoted.empty() && quoted.find_first_not_of("0123456789-+.e") == std::string_view::npos;
}

// No quote mark (strings were once quoted as JSON) and nothing but names or numbers in
// backquotes.
bool quotes_nothing(std::string_view message) {
  if (message.find('"') != std::string_view::npos) return false;
  for (std::size_t at = message.find('`'); at != std::string_view::npos; at = message.find('`', at)) {
    const std::size_t end = message.find('`', at + 1);
    if (end == std::string_view::npos || !names_only(message.substr(at + 1, end - at - 1))) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto from_text = base::json::read_text<fuzzing::Sample>(text);
  if (!from_text) {
    if (!fuzzing::quotes_nothing(from_text.error().message())) std::abort();
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return 0;
    const auto from_value = base::json::read_value<fuzzing::Sample>(parsed);
    if (!from_value && !fuzzing::quotes_nothing(from_value.error().message())) std::abort();
    return 0;
  }

  // A JSON text holds no NUL byte, not even after its value.
  if (text.find('\0') != std::string_view::npos) std::abort();
  const std::string written = base::json::write_text(*from_text);
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) std::abort();
  const auto from_value = base::json::read_value<fuzzing::Sample>(parsed);
  if (!from_value || base::json::write_text(*from_value) != written) std::abort();

  const auto again = base::json::read_text<fuzzing::Sample>(written);
  if (!again || base::json::write_text(*again) != written) std::abort();
  return 0;
}
