// Strict JSON records: the one reader and the one writer of every record both programs
// exchange, driven by a field table declared next to the record.
//
// Declaring records (copy this):
//
//   namespace app::chat {
//
//   enum class Role { user, agent };
//   constexpr auto json_enum(base::json::For<Role>) {
//     return base::json::enumeration<Role>("Role", {{Role::user, "user"}, {Role::agent, "agent"}});
//   }
//
//   struct Message {
//     std::string id;
//     Role role = Role::user;
//     std::optional<std::string> text;
//   };
//   constexpr auto json_record(base::json::For<Message>) {
//     using base::json::field;
//     return base::json::record<Message>("Message",
//         field<&Message::id>("id"),                        // required
//         field<&Message::role>("role").or_default(),       // absent: keeps Role::user
//         field<&Message::text>("text").omit_if_none());    // absent or null: none; written only when set
//   }
//
//   struct Thread {
//     std::string thread_id;
//     bool is_pinned = false;
//     std::optional<std::int64_t> pinned_at;
//     std::vector<Message> messages;
//     std::optional<nlohmann::json> metadata;               // any JSON value, kept as given
//   };
//   constexpr auto json_record(base::json::For<Thread>) {
//     using base::json::field;
//     return base::json::record<Thread>("Thread",
//         field<&Thread::thread_id>("thread_id").front("threadId"),
//         field<&Thread::is_pinned>("is_pinned").front("isPinned").or_default(),
//         field<&Thread::pinned_at>("pinned_at").front("pinnedAt"),   // written as null when none
//         field<&Thread::messages>("messages"),
//         field<&Thread::metadata>("metadata").omit_if_none());
//   }
//
//   }  // namespace app::chat
//
//   auto thread = base::json::read_text<app::chat::Thread>(body);   // server keys
//   if (!thread) return fail(thread.error().message());
//   std::string page_json = base::json::write_text(*thread, base::json::Keys::front_end);
//
// Field types: std::string, bool, any integer type (range checked: "i64", "u16", ...),
// double (takes integers too), Decimal (any finite number, kept as written when read from
// text), nlohmann::json (any value, kept as given), an enum with a
// json_enum table, a record with a json_record table, and std::optional, std::vector and
// std::map<std::string, T> of these. Defaults come from the member initialisers.
//
// Reading rules: keys match exactly (a field may name a second spelling with also());
// unknown keys are skipped whatever they hold; a known key twice in one object (under
// either spelling) fails at its second occurrence; the first required field missing
// (in declaration order) is reported when its object ends; null is a value only for
// optional fields and raw values, or where a field says nullable(); integers refuse
// fractions, exponents, quotes and values out of range; only whitespace may follow the
// value; nesting deeper than ReadOptions::max_depth fails; a record must be a JSON object
// (an array of its field values is refused unless its table says or_array_by_position());
// a std::map field keeps the last value of a repeated key, as a parsed object does. A read returns the whole value or an error,
// never a part.
//
// Error texts (ReadError::message):
//   missing field `user_id`            duplicate field `title`
//   invalid type: {found}, expected {wanted}
//   invalid value: integer `70000`, expected u16
//   invalid length 3, expected struct Point with 2 elements      (or_array_by_position)
//   unknown variant, expected one of `a`, `b`      (one name: expected `a`)
//   recursion limit exceeded
//   syntax: expected value, trailing characters, EOF while parsing a value | a string |
//     an object | a list, key must be a string, expected `:`, expected `,` or `}`,
//     expected `,` or `]`, invalid number, number out of range, invalid escape,
//     invalid unicode code point, control character (\u0000-\u001F) found while parsing a string
// {found} is what came: null, boolean, integer `5`, floating point `1.5`, string,
// sequence, map. A number is quoted (its shortest form; an integer beyond 64 bits arrives
// as floating point) unless ReadOptions::quote_numbers is off, a string never is: a
// refused text may be a secret. {wanted} is one
// of: a string, a boolean, i64 (the integer type's name), f64, a number (Decimal), a
// sequence, a map, struct Thread, enum Role. No message names the field: the position
// below and the body the callers quote show where.
// Read from text, every message ends with " at line L column C": L counts from 1, C counts
// the bytes of that line read when the problem showed: up to the end of the value, key or
// bracket that does not fit, or, for a syntax error, up to where the parser stopped (the
// end of the unexpected token or the byte that breaks one; 0 right after a line feed).
// Read from a parsed value, nothing is appended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_codec.h"

namespace base::json {

class ReadError {
 public:
  explicit ReadError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

struct ReadOptions {
  Keys keys = Keys::server;
  std::size_t max_depth = 128;  // nested arrays and objects, skipped ones included
  // A refused number is quoted in the message ("integer `5`"); off, only its kind is named.
  bool quote_numbers = true;
};

// One field of a record table; made by field<&T::member>("key").
template <class T, class V>
struct Field {
  detail::FieldSpec spec;

  // The key toward the page, where it differs from the service's.
  constexpr Field front(std::string_view key) const {
    Field copy = *this;
    copy.spec.front_key = key;
    return copy;
  }
  // A second spelling of the service's key, read like the first; both in one object are
  // a repeated key. Written is always the first.
  constexpr Field also(std::string_view key) const {
    Field copy = *this;
    copy.spec.also_key = key;
    return copy;
  }
  // Absent: the member keeps its initial value.
  constexpr Field or_default() const {
    Field copy = *this;
    copy.spec.required = false;
    return copy;
  }
  // Null reads as absent (so the default applies, or a required field is missing).
  constexpr Field nullable() const
    requires(!detail::is_optional<V>::value)
  {
    Field copy = *this;
    copy.spec.null_as_absent = true;
    return copy;
  }
  // When writing, leave the key out instead of writing null for an absent value.
  constexpr Field omit_if_none() const
    requires detail::is_optional<V>::value
  {
    Field copy = *this;
    copy.spec.omit_if_none = true;
    return copy;
  }
};

namespace detail {

template <auto Member>
struct member_traits;
template <class T, class V, V T::*Member>
struct member_traits<Member> {
  using record = T;
  using value = V;
};

template <auto Member>
void* member_of(void* record) {
  using T = typename member_traits<Member>::record;
  return &(static_cast<T*>(record)->*Member);
}

// Never defined: reaching it while a table is evaluated stops the build with its name.
void duplicate_key_in_record_table();

}  // namespace detail

// An optional member reads as none when absent or null; any other member is required
// unless marked or_default().
template <auto Member>
constexpr auto field(std::string_view key) {
  using T = typename detail::member_traits<Member>::record;
  using V = typename detail::member_traits<Member>::value;
  constexpr bool optional = detail::is_optional<V>::value;
  return Field<T, V>{{.key = key,
                      .front_key = {},
                      .codec = &detail::codec_of<V>,
                      .member = &detail::member_of<Member>,
                      .required = !optional}};
}

template <class T, std::size_t N>
struct RecordTable {
  std::string_view name;  // in messages: "struct {name}"
  std::array<detail::FieldSpec, N> fields;
  bool array_by_position = false;

  // Where the record stands, a JSON array is read too: its elements are the field values
  // in declaration order, the missing trailing ones as if absent, one more is an error.
  // Only for services that may answer so; the writer always writes an object.
  constexpr RecordTable or_array_by_position() const {
    RecordTable copy = *this;
    copy.array_by_position = true;
    return copy;
  }
};

template <class T, class... Vs>
consteval RecordTable<T, sizeof...(Vs)> record(std::string_view name, Field<T, Vs>... fields) {
  static_assert(sizeof...(Vs) <= 64, "a record holds at most 64 fields");
  RecordTable<T, sizeof...(Vs)> table{name, {fields.spec...}};
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    for (std::size_t j = i + 1; j < table.fields.size(); ++j) {
      const auto& a = table.fields[i];
      const auto& b = table.fields[j];
      if (a.key == b.key || a.key_for(Keys::front_end) == b.key_for(Keys::front_end) ||
          a.matches(b.key, Keys::server) || b.matches(a.key, Keys::server) ||
          (!a.also_key.empty() && b.matches(a.also_key, Keys::server))) {
        detail::duplicate_key_in_record_table();
      }
    }
  }
  return table;
}

template <class E>
struct EnumName {
  E value;
  std::string_view name;
};

template <class E, std::size_t N>
struct EnumTable {
  std::string_view name;  // in messages: "enum {name}"
  std::array<detail::EnumEntry, N> entries;
};

template <class E, std::size_t N>
constexpr EnumTable<E, N> enumeration(std::string_view name, const EnumName<E> (&names)[N]) {
  EnumTable<E, N> table{name, {}};
  for (std::size_t i = 0; i < N; ++i) {
    table.entries[i] = {static_cast<std::int64_t>(names[i].value), names[i].name};
  }
  return table;
}

namespace detail {
std::expected<void, ReadError> read_text_into(std::string_view text, const Codec& codec, void* target,
                                              const ReadOptions& options);
std::expected<void, ReadError> read_value_into(const nlohmann::json& value, const Codec& codec, void* target,
                                               const ReadOptions& options);
nlohmann::ordered_json write_ordered(const Codec& codec, const void* value, Keys keys);
nlohmann::json write_sorted(const Codec& codec, const void* value, Keys keys);
std::string write_text(const Codec& codec, const void* value, Keys keys);
}  // namespace detail

// Reads one whole JSON text (only whitespace may follow the value).
template <class T>
std::expected<T, ReadError> read_text(std::string_view text, const ReadOptions& options = {}) {
  T out{};
  if (auto done = detail::read_text_into(text, detail::codec_of<T>, &out, options); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return out;
}

// Reads an already parsed value by the same rules (a parsed object holds each key once).
template <class T>
std::expected<T, ReadError> read_value(const nlohmann::json& value, const ReadOptions& options = {}) {
  T out{};
  if (auto done = detail::read_value_into(value, detail::codec_of<T>, &out, options); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return out;
}

// One named member of a command's argument object. `reason` is the reader's text (empty
// for a missing key); the caller wraps both into its own message.
struct ArgError {
  enum class Problem { missing, invalid };
  Problem problem;
  std::string reason;
};

// An absent key (or arguments that are no object) is missing, except for an optional
// type, which then reads as none. Nested records use the page's keys unless told. The
// reason names the kind of what came, never a number (an argument may be a code).
template <class V>
std::expected<V, ArgError> read_arg(const nlohmann::json& args, std::string_view key,
                                    Keys keys = Keys::front_end) {
  if (args.is_object()) {
    if (const auto found = args.find(key); found != args.end()) {
      auto value = read_value<V>(*found, {.keys = keys, .quote_numbers = false});
      if (!value) return std::unexpected(ArgError{ArgError::Problem::invalid, value.error().message()});
      return std::move(*value);
    }
  }
  if constexpr (detail::is_optional<V>::value) {
    return V{};
  } else {
    return std::unexpected(ArgError{ArgError::Problem::missing, {}});
  }
}

// Writers. Fields come in declaration order (write_json sorts keys, as nlohmann::json
// does); an absent optional is written as null unless its field says omit_if_none().
// Strings are copied as they are: dump the JSON values with error_handler_t::replace.
template <class T>
nlohmann::ordered_json write_ordered_json(const T& value, Keys keys = Keys::server) {
  return detail::write_ordered(detail::codec_of<T>, &value, keys);
}

template <class T>
nlohmann::json write_json(const T& value, Keys keys = Keys::server) {
  return detail::write_sorted(detail::codec_of<T>, &value, keys);
}

// Compact text in declaration order; bad UTF-8 in strings becomes U+FFFD.
template <class T>
std::string write_text(const T& value, Keys keys = Keys::server) {
  return detail::write_text(detail::codec_of<T>, &value, keys);
}

}  // namespace base::json
