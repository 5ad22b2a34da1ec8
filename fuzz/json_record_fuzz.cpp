// Reads arbitrary bytes as a nested record. Besides never crashing or throwing, it checks
// the reader's promises: a text that reads also reads as a parsed value, to the same
// record, and what is written reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
                                  field<&Item::mode>("mode").or_default());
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

}  // namespace fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto from_text = base::json::read_text<fuzzing::Sample>(text);
  if (!from_text) return 0;

  const std::string written = base::json::write_text(*from_text);
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) std::abort();
  const auto from_value = base::json::read_value<fuzzing::Sample>(parsed);
  if (!from_value || base::json::write_text(*from_value) != written) std::abort();

  const auto again = base::json::read_text<fuzzing::Sample>(written);
  if (!again || base::json::write_text(*again) != written) std::abort();
  return 0;
}
