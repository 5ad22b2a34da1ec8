// The one decoder behind both readers: it takes JSON events (from the SAX parse of a text
// or from a walk of a parsed value) and fills a C++ value as its codec says, so the two
// sources can never disagree. Unknown keys are skipped without building their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_codec.h"
#include "base/json_describe.h"

namespace base::json::detail {

class Decoder {
 public:
  Decoder(const Codec& root, void* target, Keys keys, std::size_t max_depth, bool quote_numbers);

  // Each event answers false once reading has failed; error() then says why.
  bool value(Scalar& scalar);
  bool start_object();
  bool key(std::string& key);
  bool end_object();
  bool start_array();
  bool end_array();
  // A value the reader cannot take at all (a byte array of a parsed value).
  bool unreadable(std::string_view found);

  // The root value has been read to its end.
  bool complete() const { return complete_; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  enum class FrameKind : std::uint8_t { record, list, map, skip, raw };
  struct Frame {
    FrameKind kind;
    const Codec* codec = nullptr;  // record, list, map
    void* object = nullptr;
    std::uint64_t seen = 0;        // record: keys met
    std::uint64_t present = 0;     // record: values read (null of a nullable field is no value)
    std::size_t field = 0;         // record: the field whose value comes next
    std::size_t hint = 0;          // record: where the key search starts; fields usually come in order
    bool skip_value = false;       // record: the next value belongs to an unknown key
    bool by_position = false;      // record: read from an array, `hint` counting its elements
    void* slot = nullptr;          // map: the value of the last key
    std::size_t depth = 0;         // skip: containers open inside the skipped value
  };
  enum class Mode : std::uint8_t { assign, skip, raw };
  struct Target {
    Mode mode;
    const Codec* codec = nullptr;
    void* object = nullptr;
    nlohmann::json* raw = nullptr;
  };

  // An element of a record read from an array names the next field; false past the last.
  bool next_position();
  Target next_target(bool is_null);
  nlohmann::json* raw_slot();
  bool assign(const Codec* codec, void* object, Scalar& scalar);
  bool assign_integer(const Codec& codec, void* object, const Scalar& scalar);
  bool assign_decimal(void* object, const Scalar& scalar);
  bool open(bool object);
  bool close();
  void finish_value();
  bool fail(std::string message);
  bool invalid_type(std::string_view found, std::string_view wanted);
  // A value of the right type that the field cannot hold (an integer out of its range).
  bool invalid_value(std::string_view found, std::string_view wanted);

  const Codec& root_codec_;
  void* root_;
  Keys keys_;
  std::size_t max_depth_;
  bool quote_numbers_;
  std::size_t depth_ = 0;
  std::vector<Frame> stack_;
  std::vector<nlohmann::json*> raw_stack_;  // open containers of the raw value being built
  nlohmann::json* raw_member_ = nullptr;    // the member named by the last key in a raw object
  bool complete_ = false;
  std::string error_;
};

}  // namespace base::json::detail
