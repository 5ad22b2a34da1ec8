/*
 * Checks how a command's arguments are read by key and type, and the exact error texts a page gets
 * when that fails. A table pairs a payload with a typed reader and the expected text; outcome()
 * turns both success and failure into one string, so a single comparison covers either.
 */
#include "platform/command_args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::Bytes;
using platform::Invocation;
using platform::Json;
using platform::Payload;

// The value read, as JSON text, or the error text.
template <class T>
std::string outcome(const Invocation& invocation, const char* key) {
  auto read = platform::read_arg<T>(invocation, key);
  if (!read) return read.error();
  // An empty optional has no JSON form of its own, so it is shown as "absent", which differs from
  // a present value of 0. A present one needs two dereferences: one for the result, one for the
  // optional.
  if constexpr (platform::args_detail::IsOptional<T>::value) {
    return *read ? Json(**read).dump() : "absent";
  } else {
    return Json(*read).dump();
  }
}

using Reader = std::string (*)(const Invocation&, const char*);

TEST(ReadArg, ReadsByKeyWithThePageTexts) {
  // Keys match by exact case, and a payload that is an array is reported like one lacking the key.
  // A null is a type error for a plain string but means absent for an optional.
  const struct {
    Payload payload;
    // The instantiations of outcome share one signature whatever type they read, so readers for
    // different types fit in the same table as plain function pointers.
    Reader read;
    const char* key;
    // Errors tell a wrong type from a value out of range: 1.5 for an integer is an invalid type,
    // while 4294967296, one past the 32-bit maximum, is an invalid value. In a byte list the bad
    // element decides, so {1, 256} fails as a whole.
    std::string expected;
  } cases[] = {
      {Json{{"name", "a"}, {"extra", 1}}, outcome<std::string>, "name", "\"a\""},
      {Json::object(), outcome<std::string>, "name",
       "invalid args `name` for command `cmd`: command cmd missing required key name"},
      {Json{{"Name", "a"}}, outcome<std::string>, "name",
       "invalid args `name` for command `cmd`: command cmd missing required key name"},
      {Json::array({1}), outcome<std::string>, "name",
       "invalid args `name` for command `cmd`: command cmd missing required key name"},
      {Json{{"name", 5}}, outcome<std::string>, "name",
       "invalid args `name` for command `cmd`: invalid type: integer, expected a string"},
      {Json{{"name", nullptr}}, outcome<std::string>, "name",
       "invalid args `name` for command `cmd`: invalid type: null, expected a string"},
      {Json{{"maxLines", nullptr}}, outcome<std::optional<std::uint32_t>>, "maxLines", "absent"},
      {Json::object(), outcome<std::optional<std::uint32_t>>, "maxLines", "absent"},
      {Json{{"maxLines", 0}}, outcome<std::optional<std::uint32_t>>, "maxLines", "0"},
      {Json{{"maxLines", -1}}, outcome<std::optional<std::uint32_t>>, "maxLines",
       "invalid args `maxLines` for command `cmd`: invalid value: integer, expected an integer from 0 to "
       "4294967295"},
      {Json{{"maxLines", 1.5}}, outcome<std::optional<std::uint32_t>>, "maxLines",
       "invalid args `maxLines` for command `cmd`: invalid type: floating point, expected an integer from "
       "0 to 4294967295"},
      {Json{{"maxLines", "9"}}, outcome<std::optional<std::uint32_t>>, "maxLines",
       "invalid args `maxLines` for command `cmd`: invalid type: string, expected an integer from 0 to "
       "4294967295"},
      {Json{{"n", 4294967296}}, outcome<std::uint32_t>, "n",
       "invalid args `n` for command `cmd`: invalid value: integer, expected an integer from 0 to "
       "4294967295"},
      {Json{{"n", -5}}, outcome<std::int64_t>, "n", "-5"},
      {Json{{"on", true}}, outcome<bool>, "on", "true"},
      {Json{{"on", 1}}, outcome<bool>, "on",
       "invalid args `on` for command `cmd`: invalid type: integer, expected a boolean"},
      {Json{{"bytes", {1, 2, 255}}}, outcome<std::vector<std::uint8_t>>, "bytes", "[1,2,255]"},
      {Json{{"bytes", {1, 256}}}, outcome<std::vector<std::uint8_t>>, "bytes",
       "invalid args `bytes` for command `cmd`: invalid value: integer, expected an integer from 0 to 255"},
      {Json{{"extra", {{"a", 1}}}}, outcome<Json>, "extra", "{\"a\":1}"},
      {Bytes{1, 2}, outcome<std::string>, "name",
       "invalid args `name` for command `cmd`: command cmd expected a value for key name but the IPC call used a "
       "bytes payload"},
      {Bytes{}, outcome<std::optional<std::string>>, "name",
       "invalid args `name` for command `cmd`: command cmd expected a value for key name but the IPC call used a "
       "bytes payload"},
  };
  for (const auto& c : cases) {
    // The command name "cmd" is what the expected error texts quote. A bytes payload has no keys,
    // so even an empty one is refused for an optional argument instead of being read as absent.
    const Invocation invocation{"cmd", c.payload, "main", {}};
    EXPECT_EQ(c.read(invocation, c.key), c.expected) << c.key << " in case expecting " << c.expected;
  }
}

}  // namespace
