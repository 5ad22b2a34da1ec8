/*
 * Exercises a JSON reader and writer driven by constexpr tables that tie struct members to keys.
 * The sample types each carry such a table, and between them they cover required, optional,
 * defaulted, renamed and positional fields. Most reading tests go through two helpers: one expects
 * an exact error, the other a successful read whose result is written out again. Both feed the
 * same input to the reader once as text and once as a parsed nlohmann value, so the two paths are
 * held to the same result. Only the text path knows a line and column, so its messages carry a
 * position that the other's lack.
 */
#include "base/json_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sample {

enum class Kind { chat, task };
// The tag argument For<Kind> makes sample an associated namespace, so an unqualified call from
// base::json can find this overload by argument-dependent lookup. It has to stay in the namespace
// of its enum. The order of the pairs is the order in which an unknown variant's message lists the
// choices.
constexpr auto json_enum(base::json::For<Kind>) {
  return base::json::enumeration<Kind>("Kind", {{Kind::chat, "chat"}, {Kind::task, "task"}});
}

// An in-class initializer does not make a field optional to the reader: created_at starts at 0
// here, yet a thread without it is refused. The std::optional members may be absent or null, and
// is_pinned may be absent but not null, as its table entry says.
struct Thread {
  std::string thread_id;
  std::string user_id;
  std::optional<std::string> title;
  std::int64_t created_at = 0;
  bool is_pinned = false;
  std::optional<std::int64_t> pinned_at;
  std::optional<nlohmann::json> metadata;
};
constexpr auto json_record(base::json::For<Thread>) {
  using base::json::field;
  // Error messages use the name given here, not the C++ one: a number in place of a thread reports
  // `expected struct RemoteThread`. Table order matters too, since of several missing fields the
  // first one listed is reported.
  return base::json::record<Thread>("RemoteThread", field<&Thread::thread_id>("thread_id"),
                                    field<&Thread::user_id>("user_id"), field<&Thread::title>("title"),
                                    field<&Thread::created_at>("created_at"),
                                    field<&Thread::is_pinned>("is_pinned").or_default(),
                                    field<&Thread::pinned_at>("pinned_at"), field<&Thread::metadata>("metadata"));
}

struct Reply {
  std::vector<Thread> threads;
};
constexpr auto json_record(base::json::For<Reply>) {
  return base::json::record<Reply>("ThreadsResponse", base::json::field<&Reply::threads>("threads"));
}

// Each member has a different range or type, and the messages name it as i32, u16, u64, f64 or u8.
struct Numbers {
  std::int32_t i32 = 0;
  std::uint16_t u16 = 0;
  std::uint64_t u64 = 0;
  double f64 = 0;
  std::vector<std::uint8_t> bytes;
};
constexpr auto json_record(base::json::For<Numbers>) {
  using base::json::field;
  // With or_default on each field a test can give just the one member it is about. It affects
  // reading only: the untouched members are still written, as 0, 0.0 or [].
  return base::json::record<Numbers>("Numbers", field<&Numbers::i32>("i32").or_default(),
                                     field<&Numbers::u16>("u16").or_default(),
                                     field<&Numbers::u64>("u64").or_default(),
                                     field<&Numbers::f64>("f64").or_default(),
                                     field<&Numbers::bytes>("bytes").or_default());
}

struct Amounts {
  base::json::Decimal amount;
  std::vector<base::json::Decimal> more;
};
constexpr auto json_record(base::json::For<Amounts>) {
  using base::json::field;
  // Both `amount` and `amountValue` fill the same member when reading with the server's keys.
  // Writing uses the first spelling.
  return base::json::record<Amounts>("Amounts", field<&Amounts::amount>("amount").also("amountValue"), field<&Amounts::more>("more").or_default());
}

// Brings together the table options that change how a field is spelled or left out. A default-made
// page holds Kind::chat and the nickname `anon`, and these are the values that come back when the
// keys are absent.
struct Page {
  std::string display_name;
  std::optional<std::string> note;
  std::optional<std::int64_t> pinned_at;
  Kind kind = Kind::chat;
  std::map<std::string, std::string> labels;
  std::string nickname = "anon";
  std::vector<std::optional<Thread>> recent;
};
constexpr auto json_record(base::json::For<Page>) {
  using base::json::field;
  // front gives the spelling used under Keys::front_end, while fields without it keep one key in
  // both sets. An empty note is left out of the output, whereas an empty pinned_at is written as
  // null. nullable lets nickname accept null, which then reads as its default `anon`; or_default
  // alone would refuse null.
  return base::json::record<Page>("Page", field<&Page::display_name>("display_name").front("displayName"),
                                  field<&Page::note>("note").omit_if_none(),
                                  field<&Page::pinned_at>("pinned_at").front("pinnedAt"),
                                  field<&Page::kind>("kind").or_default(),
                                  field<&Page::labels>("labels").or_default(),
                                  field<&Page::nickname>("nickname").or_default().nullable(),
                                  field<&Page::recent>("recent").or_default());
}

// A reply its service may also give as an array of its values in field order.
struct Point {
  std::string label;
  std::int64_t x = 0;
  std::optional<std::string> note;
};
constexpr auto json_record(base::json::For<Point>) {
  using base::json::field;
  // The order of the fields is part of the format here: position 0 is label, 1 is x and 2 is note.
  // Moving an entry would change what an array such as ["a",3,"n"] means, not just the order of
  // the written keys.
  return base::json::record<Point>("Point", field<&Point::label>("label"), field<&Point::x>("x").or_default(),
                                   field<&Point::note>("note"))
      .or_array_by_position();
}

// Holds positional records inside a positional record, so an array may stand for a Track, for its
// list of points or for a single Point, depending on depth.
struct Track {
  std::vector<Point> points;
  std::optional<Point> last;
};
constexpr auto json_record(base::json::For<Track>) {
  using base::json::field;
  return base::json::record<Track>("Track", field<&Track::points>("points").or_default(), field<&Track::last>("last"))
      .or_array_by_position();
}

}  // namespace sample

namespace {

using base::json::Keys;
using base::json::read_text;
using base::json::read_value;
using base::json::write_text;

// The message is the full one from the text path, position included. The expectation for the
// parsed value is derived from it.
struct ErrorCase {
  std::string text;
  std::string message;
};

// Cuts at the last ` at line `, so an earlier one inside the message would survive. Without any,
// rfind gives npos and substr returns the message whole.
std::string without_position(const std::string& message) { return message.substr(0, message.rfind(" at line ")); }

// Every row fails from text with exactly its message; where the text is valid JSON, the
// parsed value fails with the same message and no position.
template <class T>
void expect_errors(const std::vector<ErrorCase>& cases) {
  // A failed ASSERT returns from this helper only: the remaining rows are skipped, but the calling
  // test goes on. It also guards the error() call after it, which needs a result without a value.
  for (const auto& c : cases) {
    const auto from_text = read_text<T>(c.text);
    ASSERT_FALSE(from_text.has_value()) << c.text;
    EXPECT_EQ(from_text.error().message(), c.message) << c.text;

    // A parsed object keeps one value per key, and the parser skips a byte order mark and
    // stops at a NUL byte: such rows have no parsed twin.
    if (!nlohmann::json::accept(c.text) || c.message.starts_with("duplicate field") ||
        c.text.starts_with("\xEF\xBB\xBF") || c.text.find('\0') != std::string::npos) {
      continue;
    }
    const auto from_value = read_value<T>(nlohmann::json::parse(c.text));
    ASSERT_FALSE(from_value.has_value()) << c.text;
    EXPECT_EQ(from_value.error().message(), without_position(c.message)) << c.text;
  }
}

// Returns the written JSON, or the error behind a `text: ` or `value: ` prefix, so a caller can
// compare either with one EXPECT_EQ. ASSERT macros cannot be used here because they need a
// function returning void. The text must be valid JSON, since nlohmann's parse throws on anything
// else, and it does so before either result is looked at.
template <class T>
std::string read_both_ways(const std::string& text, Keys keys = Keys::server) {
  const auto from_text = read_text<T>(text, {.keys = keys});
  const auto from_value = read_value<T>(nlohmann::json::parse(text), {.keys = keys});
  if (!from_text) return "text: " + from_text.error().message();
  if (!from_value) return "value: " + from_value.error().message();
  const std::string written = write_text(*from_text, keys);
  // Compares the two records by what they write, as the sample structs define no operator==. A
  // difference is reported here, and the caller still gets the text path's version.
  EXPECT_EQ(written, write_text(*from_value, keys)) << text;
  return written;
}

TEST(JsonRecordRead, ReadsAWholeReplySkippingUnknownKeys) {
  const std::string text = R"({
    "threads": [
      {"thread_id": "t-1", "user_id": "u", "title": null, "created_at": -5, "pinned_at": null,
       "extra": {"deep": [{"x": [1, 2.5, "s", null, true]}], "n": 1e999999},
       "metadata": {"b": [1, {"c": null}], "a": "x"}},
      {"unknown": [[[]]], "thread_id": "t-2", "user_id": "", "title": "", "created_at": 9223372036854775807,
       "is_pinned": true, "pinned_at": 0, "metadata": 0}
    ]
  })";
  // 1e999999 is too large for a double: skipping a value does not stop it being checked.
  EXPECT_EQ(read_text<sample::Reply>(text).error().message(), "number out of range at line 4 column 74");

  std::string fine = text;
  // Only the out-of-range literal is swapped, all 8 characters of it, so the rest of the reply,
  // unknown nested keys included, is the same text that failed above.
  fine.replace(fine.find("1e999999"), 8, "-1.5e300");
  const auto reply = read_text<sample::Reply>(fine);
  ASSERT_TRUE(reply.has_value()) << reply.error().message();
  ASSERT_EQ(reply->threads.size(), 2u);
  const sample::Thread& first = reply->threads[0];
  EXPECT_EQ(first.thread_id, "t-1");
  EXPECT_EQ(first.title, std::nullopt);
  EXPECT_EQ(first.created_at, -5);
  EXPECT_FALSE(first.is_pinned);
  EXPECT_EQ(first.pinned_at, std::nullopt);
  // The key order differs from the input on purpose: nlohmann::json keeps object keys sorted, so
  // the order in the text does not matter to equality.
  EXPECT_EQ(first.metadata, nlohmann::json::parse(R"({"a":"x","b":[1,{"c":null}]})"));
  const sample::Thread& second = reply->threads[1];
  EXPECT_EQ(second.user_id, "");
  // An empty string and a 0 are values, distinct from null: the second thread must hold them,
  // while the first thread's nulls read as nullopt.
  EXPECT_EQ(second.title, std::optional<std::string>(""));
  EXPECT_EQ(second.created_at, INT64_MAX);
  EXPECT_TRUE(second.is_pinned);
  EXPECT_EQ(second.pinned_at, std::optional<std::int64_t>(0));
  EXPECT_EQ(second.metadata, nlohmann::json(0));
}

TEST(JsonRecordRead, ReportsRecordErrorsWithTheirPositions) {
  // Shared tail that supplies the other required fields, so that a row fails only for the reason
  // it shows. It is 28 characters long, and the columns of the rows that place it before the fault
  // depend on that length.
  const std::string ok = R"("user_id":"u","created_at":1)";
  // Where an error is placed depends on when it is known. A missing field is reported at the
  // closing brace, since the key could still come until then: column 91 in the first row is the
  // brace of the second thread. A duplicate is reported at the end of the repeated key, before its
  // value is read. A wrong scalar is placed at its last character, a wrong array or object at its
  // opening bracket.
  expect_errors<sample::Reply>({
      {R"({"threads":[{"thread_id":"a",)" + ok + R"(},{"thread_id":"b","created_at":1}]})",
       "missing field `user_id` at line 1 column 91"},
      {R"({"threads":[{"user_id":"u"}]})", "missing field `thread_id` at line 1 column 27"},
      {R"({"threads":[{"thread_id":"a","user_id":"u"}]})", "missing field `created_at` at line 1 column 43"},
      {"{}", "missing field `threads` at line 1 column 2"},
      {R"({"threads":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"threads":{}})", "invalid type: map, expected a sequence at line 1 column 12"},
      {"[]", "invalid type: sequence, expected struct ThreadsResponse at line 1 column 1"},
      {R"("x\"y")", "invalid type: string, expected struct ThreadsResponse at line 1 column 6"},
      {R"({"threads":[{"thread_id":"a",)" + ok + R"(,"user_id":"v"}]})",
       "duplicate field `user_id` at line 1 column 67"},
      {R"({"threads":[],"threads":[]})", "duplicate field `threads` at line 1 column 23"},
      {R"({"threads":[{"thread_id":"a",)" + ok + R"(,"is_pinned":null}]})",
       "invalid type: null, expected a boolean at line 1 column 74"},
      {R"({"threads":[{"thread_id":null,)" + ok + "}]}",
       "invalid type: null, expected a string at line 1 column 29"},
      {R"({"threads":[{"thread_id":"a","title":5,)" + ok + "}]}",
       "invalid type: integer `5`, expected a string at line 1 column 38"},
      {R"({"threads":[{"thread_id":"a","title":{"x":1},)" + ok + "}]}",
       "invalid type: map, expected a string at line 1 column 38"},
      {"{\n  \"threads\": [\n    {\"thread_id\": true}\n  ]\n}",
       "invalid type: boolean, expected a string at line 3 column 22"},
      {R"({"threads":[1]})", "invalid type: integer `1`, expected struct RemoteThread at line 1 column 13"},
      {R"({"x":{"y":[1,2,3]},"threads":[{"thread_id":"a","user_id":"u","created_at":2.5}]})",
       "invalid type: floating point `2.5`, expected i64 at line 1 column 77"},
  });
}

// A number with a fraction or an exponent is refused even when it is whole, like 2.0 or 1e3.
// Integers outside the field's range split in two: what fits 64 bits signed or unsigned is an
// `invalid value` quoted exactly, and what does not has become a double, so 18446744073709551616
// is an `invalid type` shown as 1.8446744073709552e19.
TEST(JsonRecordRead, IntegersAreWholeAndInRange) {
  const std::string thread = R"({"threads":[{"thread_id":"a","user_id":"u","created_at":)";
  std::vector<ErrorCase> cases;
  for (const auto& [number, message] : std::vector<std::pair<std::string, std::string>>{
           {"2.0", "invalid type: floating point `2.0`, expected i64"},
           {"1e3", "invalid type: floating point `1000.0`, expected i64"},
           {"-1.5E-7", "invalid type: floating point `-1.5e-7`, expected i64"},
           {"\"5\"", "invalid type: string, expected i64"},
           {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
           {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
           {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected i64"},
           {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected i64"},
           {"true", "invalid type: boolean, expected i64"},
           {"[]", "invalid type: sequence, expected i64"},
       }) {
    // The position is just past the value, or past the bracket that opens it.
    const std::size_t column = thread.size() + (number == "[]" ? 1 : number.size());
    // The prefix is 56 characters long, so 2.0 is reported at column 59 and [] at column 57. The
    // closing brackets make each row valid JSON, which lets expect_errors run it through the
    // parsed value as well.
    cases.push_back({thread + number + "}]}",
                     message + " at line 1 column " + std::to_string(column)});
  }
  expect_errors<sample::Reply>(cases);

  // The integer rows lie just outside a limit, such as 2147483648 where i32 ends at 2147483647.
  // For bytes the position is that of the offending element, here the third one, not of the array.
  expect_errors<sample::Numbers>({
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 17"},
      {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 18"},
      {R"({"u16":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 12"},
      {R"({"u16":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 9"},
      {R"({"u64":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
      {R"({"bytes":[0,255,256]})", "invalid value: integer `256`, expected u8 at line 1 column 19"},
      {R"({"f64":"1"})", "invalid type: string, expected f64 at line 1 column 10"},
  });

  // The limits themselves must pass. An integer literal is accepted for a double, and the writer
  // then marks it as one: 5 comes back as 5.0.
  EXPECT_EQ(read_both_ways<sample::Numbers>(
                R"({"i32":-2147483648,"u16":65535,"u64":18446744073709551615,"f64":5,"bytes":[0,255]})"),
            R"({"i32":-2147483648,"u16":65535,"u64":18446744073709551615,"f64":5.0,"bytes":[0,255]})");
  EXPECT_EQ(read_both_ways<sample::Numbers>(R"({"f64":-3})"), R"({"i32":0,"u16":0,"u64":0,"f64":-3.0,"bytes":[]})");
}

// Here `kept` is the text held in the record and `written` is what the writer makes of it.
// Integers that fit 64 bits stay exact, as 18446744073709551615 shows. The others go out in a
// double's short form, so 12.50 becomes 12.5 and the 26-digit fraction becomes 0.3: the full
// precision lives only in the record's text.
TEST(JsonRecordRead, DecimalsKeepTheLiteralAsWritten) {
  struct Case {
    std::string literal, kept, written;
  };
  for (const auto& c : std::vector<Case>{
           {"12.50", "12.50", "12.5"},
           {"0.1", "0.1", "0.1"},
           {"20", "20", "20"},
           {"-7", "-7", "-7"},
           {"1E-7", "1E-7", "1e-07"},
           {"0.30000000000000000000000001", "0.30000000000000000000000001", "0.3"},
           {"18446744073709551615", "18446744073709551615", "18446744073709551615"},
           {"1000000000000000000000000001", "1000000000000000000000000001", "1e+27"},
       }) {
    const auto read = base::json::read_text<sample::Amounts>(R"({"amount":)" + c.literal + "}");
    ASSERT_TRUE(read) << c.literal << ": " << read.error().message();
    EXPECT_EQ(read->amount.text, c.kept);
    EXPECT_EQ(base::json::write_text(*read), R"({"amount":)" + c.written + R"(,"more":[]})") << c.literal;
  }
  // Keeping the literal does not lift the double's range: 1e400 is still refused. nlohmann's
  // accept refuses it too, so that row is checked from text only.
  expect_errors<sample::Amounts>({
      {R"({"amount":"1.5"})", "invalid type: string, expected a number at line 1 column 15"},
      {R"({"amount":null})", "invalid type: null, expected a number at line 1 column 14"},
      {R"({"amount":1e400})", "number out of range at line 1 column 15"},
      {R"({"more":[1]})", "missing field `amount` at line 1 column 12"},
  });
  // From a parsed value the double is all there is: its shortest form.
  const auto parsed = base::json::read_value<sample::Amounts>(nlohmann::json::parse(R"({"amount":12.5,"more":[3]})"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->amount.text, "12.5");
  EXPECT_EQ(parsed->more.at(0).text, "3");
}

TEST(JsonRecordRead, ASecondSpellingReadsLikeTheFirst) {
  const auto read = read_text<sample::Amounts>(R"({"amountValue":5})");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(write_text(*read), R"({"amount":5,"more":[]})");
  // Two spellings of one field count as the same key given twice, and the message names whichever
  // came second. These messages start with `duplicate field`, so expect_errors does not try the
  // parsed value for them.
  expect_errors<sample::Amounts>({
      {R"({"amount":1,"amountValue":2})", "duplicate field `amountValue` at line 1 column 25"},
      {R"({"amountValue":1,"amount":2})", "duplicate field `amount` at line 1 column 25"},
  });
  // The page's keys know one spelling only.
  EXPECT_FALSE(read_text<sample::Amounts>(R"({"amountValue":5})", {.keys = Keys::front_end}));
}

// A refused text may be a key or a code: the message names its kind and what was wanted,
// never the text. A refused number is quoted, unless the reader is told not to.
TEST(JsonRecordRead, ErrorsQuoteANumberButNeverAText) {
  // The text is 14 characters long, which is counted in the columns of the first three rows below.
  // In the first, the second copy opens at column 46 and its closing quote is at column 61.
  const std::string secret = "sk-live-4f9a0c";
  // The last row reads with the server's keys, where `displayName` is an unknown key. It is
  // skipped rather than taken as a duplicate, and the error comes from the array given for
  // `display_name`.
  expect_errors<sample::Page>({
      {R"({"display_name":")" + secret + R"(","pinned_at":")" + secret + R"("})",
       "invalid type: string, expected i64 at line 1 column 61"},
      {R"({"display_name":"a","kind":")" + secret + R"("})",
       "unknown variant, expected one of `chat`, `task` at line 1 column 43"},
      {R"({"display_name":"a","labels":{")" + secret + R"(":7}})",
       "invalid type: integer `7`, expected a string at line 1 column 48"},
      {R"({"displayName":"a","display_name":[")" + secret + R"("]})",
       "invalid type: sequence, expected a string at line 1 column 35"},
  });
  expect_errors<sample::Numbers>({
      {R"({"u16":123456})", "invalid value: integer `123456`, expected u16 at line 1 column 13"},
      {R"({"bytes":[1,2,-93]})", "invalid value: integer `-93`, expected u8 at line 1 column 17"},
      {R"({"i32":0.123456})", "invalid type: floating point `0.123456`, expected i32 at line 1 column 15"},
  });
  // With quote_numbers off only the digits disappear. The kind of number, the expected type and
  // the position stay, so the messages still lead to the value.
  const base::json::ReadOptions unquoted{.quote_numbers = false};
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {R"({"u16":123456})", "invalid value: integer, expected u16 at line 1 column 13"},
           {R"({"i32":0.123456})", "invalid type: floating point, expected i32 at line 1 column 15"},
           {R"({"bytes":[482913]})", "invalid value: integer, expected u8 at line 1 column 16"},
       }) {
    const auto read = read_text<sample::Numbers>(text, unquoted);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message(), message);
  }
}

TEST(JsonRecordRead, ARecordThatSaysSoIsReadFromAnArrayByPosition) {
  // A shorter array leaves its trailing fields absent, and they follow the usual rules: x falls
  // back to 0 and note to none. The output is an object again, because only reading accepts the
  // positional form.
  EXPECT_EQ(read_both_ways<sample::Point>(R"(["a",3,"n"])"), R"({"label":"a","x":3,"note":"n"})");
  EXPECT_EQ(read_both_ways<sample::Point>(R"(["a"])"), R"({"label":"a","x":0,"note":null})");
  EXPECT_EQ(read_both_ways<sample::Point>(R"(["a",3,null])"), R"({"label":"a","x":3,"note":null})");
  // The inner [1] stands in the third position of a Point, which is note, so a string is wanted
  // there. Column 33 is that bracket.
  EXPECT_EQ(read_both_ways<sample::Track>(R"([[["a",1],{"label":"b"}],["c",2,[1]]])"),
            "text: invalid type: sequence, expected a string at line 1 column 33");
  // Element 0 of the outer array is points and element 1 is last. Each point chooses its own form,
  // so an array and an object may stand side by side in one list.
  EXPECT_EQ(read_both_ways<sample::Track>(R"([[["a",1],{"label":"b"}],["c",2]])"),
            R"({"points":[{"label":"a","x":1,"note":null},{"label":"b","x":0,"note":null}],"last":{"label":"c","x":2,"note":null}})");
  // An empty array is a valid Track, because neither of its fields is required. The same text
  // fails for Point, whose label is.
  EXPECT_EQ(read_both_ways<sample::Track>("[]"), R"({"points":[],"last":null})");
  // An extra element is refused where it begins, whatever its kind: both length rows point at
  // column 12, the start of the fourth element.
  expect_errors<sample::Point>({
      {"[]", "missing field `label` at line 1 column 2"},
      {R"(["a",3,"n",4])", "invalid length 4, expected struct Point with 3 elements at line 1 column 12"},
      {R"(["a",3,"n",[]])", "invalid length 4, expected struct Point with 3 elements at line 1 column 12"},
      {R"(["a","3"])", "invalid type: string, expected i64 at line 1 column 8"},
      {R"([null])", "invalid type: null, expected a string at line 1 column 5"},
  });
  // Without the table's word an array stays no record.
  expect_errors<sample::Numbers>({{"[1]", "invalid type: sequence, expected struct Numbers at line 1 column 1"}});
}

TEST(JsonRecordRead, EnumsMapsAndNullableFields) {
  // A string that names no variant and a value that is no string give different messages for kind.
  // In `recent` a null element is allowed, since the elements are optional, so the last row fails
  // only inside the thread that follows it.
  expect_errors<sample::Page>({
      {R"({"display_name":"a","kind":"boss"})",
       "unknown variant, expected one of `chat`, `task` at line 1 column 33"},
      {R"({"display_name":"a","kind":1})", "invalid type: integer `1`, expected enum Kind at line 1 column 28"},
      {R"({"display_name":"a","labels":{"x":"1","y":2}})",
       "invalid type: integer `2`, expected a string at line 1 column 43"},
      {R"({"display_name":"a","labels":[]})", "invalid type: sequence, expected a map at line 1 column 30"},
      {R"({"display_name":null})", "invalid type: null, expected a string at line 1 column 20"},
      {R"({"display_name":"a","recent":[null,{"thread_id":1}]})",
       "invalid type: integer `1`, expected a string at line 1 column 49"},
  });

  // The labels come back as x before y because std::map sorts them. The null nickname reads as
  // `anon`, the absent note is not written, and the absent pinned_at is written as null.
  EXPECT_EQ(read_both_ways<sample::Page>(
                R"({"display_name":"a","nickname":null,"kind":"task","labels":{"y":"2","x":"1"},"recent":[null]})"),
            R"({"display_name":"a","pinned_at":null,"kind":"task","labels":{"x":"1","y":"2"},"nickname":"anon","recent":[null]})");
}

TEST(JsonRecordRead, SyntaxErrorsUseTheReadersWording) {
  // These rows are checked from text only. An unexpected end is placed at the last character read,
  // so empty input gives column 0, and a newline starts the column count again. Other faults are
  // placed at the character that cannot be accepted: `tru]` fails at the bracket in column 16, not
  // at the `t`. The rows with a NUL byte pass their length, 17, because building a std::string
  // from the bare literal would end at the NUL.
  expect_errors<sample::Reply>({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{\"threads\":[]}", "expected value at line 1 column 1"},
      {R"({"threads":[]} {})", "trailing characters at line 1 column 16"},
      {"{\"threads\":[]}\n\n  5", "trailing characters at line 3 column 3"},
      {R"({"threads":[]}x)", "trailing characters at line 1 column 15"},
      {std::string("{\"threads\":[]}\0{}", 17), "trailing characters at line 1 column 15"},
      {std::string("{\"threads\":[]}\n \0", 17), "trailing characters at line 2 column 2"},
      {R"({"threads")", "EOF while parsing an object at line 1 column 10"},
      {R"({"threads":)", "EOF while parsing a value at line 1 column 11"},
      {R"({"thr)", "EOF while parsing a string at line 1 column 5"},
      {R"({"threads":[})", "expected value at line 1 column 13"},
      {R"({"threads":[tru]})", "expected value at line 1 column 16"},
      {R"({"threads" [])", "expected `:` at line 1 column 12"},
      {R"({threads:[]})", "key must be a string at line 1 column 3"},
      {R"({"threads":[] "x":1})", "expected `,` or `}` at line 1 column 17"},
      {R"({"threads":[{"thread_id":"a","user_id":"u","created_at":1} {}]})",
       "expected `,` or `]` at line 1 column 60"},
      {R"({"threads":[],"x":-})", "invalid number at line 1 column 20"},
      {R"({"threads":[],"x":"\q"})", "invalid escape at line 1 column 21"},
      {"{\"threads\":[],\"x\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 21"},
      {"{\"threads\":[],\"x\":\"\xFF\"}", "invalid unicode code point at line 1 column 20"},
      {R"({"threads":[],"x":1e400})", "number out of range at line 1 column 23"},
  });
}

// The nested arrays sit under a key the record does not know, so the limit must hold for skipped
// values too.
TEST(JsonRecordRead, NestingDeeperThanTheLimitFails) {
  const std::string head = R"({"threads":[],"deep":)";
  const auto nested = [&](std::size_t arrays) {
    return head + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  // The root object is one level, so 127 arrays inside it reach the limit of 128.
  EXPECT_TRUE(read_text<sample::Reply>(nested(127)).has_value());
  // The root and 128 arrays make 129 levels. The error is placed at the bracket that goes too far,
  // the 128th after the head.
  const auto too_deep = read_text<sample::Reply>(nested(128));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message(),
            "recursion limit exceeded at line 1 column " + std::to_string(head.size() + 128));
  // nlohmann's parser sets no depth limit of its own, so the parsed value exists and read_value
  // has to apply the limit itself.
  EXPECT_EQ(read_value<sample::Reply>(nlohmann::json::parse(nested(128))).error().message(),
            "recursion limit exceeded");

  // The root, the `threads` array and the thread object use up the 3 levels. The outer bracket of
  // the metadata, at column 41, would be the fourth, so raw JSON values count towards the depth as
  // well.
  EXPECT_EQ(read_text<sample::Reply>(R"({"threads":[{"thread_id":"a","metadata":[[1]]}]})", {.max_depth = 3})
                .error()
                .message(),
            "recursion limit exceeded at line 1 column 41");
}

// The inputs aim at places where the paths could part: a `threads` key inside an unknown member,
// which must not be taken for the root's, keys out of table order, an escaped surrogate pair, and
// an integer above the signed 64-bit range inside raw metadata.
TEST(JsonRecordRead, TextAndParsedValueGiveTheSameRecord) {
  for (const std::string text : {
           R"({"threads":[]})",
           R"({"z":{"threads":5},"threads":[{"metadata":null,"created_at":0,"user_id":"u","thread_id":"t"}]})",
           R"({"threads":[{"thread_id":"\u00e9\ud83d\ude00","user_id":"u","created_at":-1,"title":"x",
               "metadata":[{"k":[1.25,-7,18446744073709551615]},"s",false]}]})",
       }) {
    EXPECT_FALSE(read_both_ways<sample::Reply>(text).starts_with("text:")) << text;
    // A raw value at the root is the generic JSON reader: it keeps what the parser keeps.
    EXPECT_EQ(read_text<nlohmann::json>(text), nlohmann::json::parse(text)) << text;
  }
}

// write_text follows the order of the table, and the key set changes spellings but not that order.
// Nothing is set except the display name, so the first two outputs also show the defaults.
TEST(JsonRecordWrite, ChoosesKeysAndHowAbsentValuesAppear) {
  sample::Page page;
  page.display_name = "Ann";
  EXPECT_EQ(write_text(page),
            R"({"display_name":"Ann","pinned_at":null,"kind":"chat","labels":{},"nickname":"anon","recent":[]})");
  EXPECT_EQ(write_text(page, Keys::front_end),
            R"({"displayName":"Ann","pinnedAt":null,"kind":"chat","labels":{},"nickname":"anon","recent":[]})");

  page.note = "hi";
  page.pinned_at = 7;
  page.kind = sample::Kind::task;
  // The ordered form keeps the table's order, with note now in its place after the name.
  // write_json returns a plain nlohmann::json, whose keys are sorted, so there `kind` comes ahead
  // of `note`.
  EXPECT_EQ(base::json::write_ordered_json(page, Keys::front_end).dump(),
            R"({"displayName":"Ann","note":"hi","pinnedAt":7,"kind":"task","labels":{},"nickname":"anon","recent":[]})");
  EXPECT_EQ(base::json::write_json(page).dump(),
            R"({"display_name":"Ann","kind":"task","labels":{},"nickname":"anon","note":"hi","pinned_at":7,"recent":[]})");

  // The byte FF can never occur in UTF-8. The writer replaces it with U+FFFD, the bytes EF BF BD,
  // so the output remains valid text instead of the write failing.
  page.display_name = "a\xFFz";
  EXPECT_TRUE(write_text(page).starts_with("{\"display_name\":\"a\xEF\xBF\xBDz\""));
}

TEST(JsonRecordWrite, WhatIsWrittenReadsBackTheSame) {
  sample::Reply reply;
  // Picks values that are easily damaged on the way: a quote and a newline that need escaping, the
  // smallest 64-bit integer, and raw metadata that holds an empty object and a null.
  reply.threads.push_back({.thread_id = "t\"1\n",
                           .user_id = "u",
                           .title = "T",
                           .created_at = INT64_MIN,
                           .is_pinned = true,
                           .pinned_at = 3,
                           .metadata = nlohmann::json::parse(R"({"a":[1,-2,0.5,"x",null,{}]})")});
  reply.threads.push_back({.thread_id = "t2", .user_id = "", .created_at = 0});
  const std::string text = write_text(reply);
  const auto back = read_text<sample::Reply>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  // Equality is checked by writing the record again, as the structs define no operator==.
  EXPECT_EQ(write_text(*back), text);

  // Covers a null beside a real element in `recent`. Thread's table names no front-end keys, so
  // the nested thread is spelled the same in both key sets.
  sample::Page page{.display_name = "P", .labels = {{"k", "v"}}, .recent = {std::nullopt, reply.threads[1]}};
  const std::string front = write_text(page, Keys::front_end);
  const auto page_back = read_text<sample::Page>(front, {.keys = Keys::front_end});
  ASSERT_TRUE(page_back.has_value()) << page_back.error().message();
  EXPECT_EQ(write_text(*page_back, Keys::front_end), front);
  // The server's key set does not know the page's keys.
  EXPECT_EQ(read_text<sample::Page>(front).error().message().substr(0, 28), "missing field `display_name`");
}

// Turns an unexpected success into a `missing` error instead of calling error() on a result that
// holds a value, which is undefined. The loop in the test below expects `invalid`, so such a case
// fails there with a readable reason.
template <class V>
base::json::ArgError error_of(const std::expected<V, base::json::ArgError>& result) {
  if (result.has_value()) return {base::json::ArgError::Problem::missing, "read a value"};
  return result.error();
}

TEST(JsonRecordArgs, ReadsOneNamedArgumentWithTheReadersWording) {
  const auto args = nlohmann::json::parse(R"({"title":"x","flag":"yes","none":null,"count":-1,
      "page":{"displayName":"D","pinnedAt":2},"bytes":[1,256]})");
  // An optional type turns both an absent argument and a null one into nullopt. The page is read
  // by its front-end spelling without naming a key set, so that is the default here, unlike for
  // read_text.
  EXPECT_EQ(base::json::read_arg<std::string>(args, "title"), "x");
  EXPECT_EQ(base::json::read_arg<std::optional<std::string>>(args, "absent"), std::nullopt);
  EXPECT_EQ(base::json::read_arg<std::optional<std::string>>(args, "none"), std::nullopt);
  EXPECT_EQ(base::json::read_arg<sample::Page>(args, "page")->pinned_at, 2);

  // Absence is a separate problem from a bad value, so a caller can tell the two apart without
  // comparing text. Arguments that are not an object at all, like the array below, count as having
  // no such argument.
  const auto missing = base::json::read_arg<std::string>(args, "absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().problem, base::json::ArgError::Problem::missing);
  EXPECT_EQ(base::json::read_arg<std::string>(nlohmann::json::array(), "title").error().problem,
            base::json::ArgError::Problem::missing);

  using base::json::read_arg;
  // The reasons carry no position, because the arguments are already parsed, and they leave out
  // the refused number: -1 is reported only as an integer. Asking for the server's keys makes the
  // page fail, as its `displayName` is then unknown.
  const std::pair<base::json::ArgError, std::string> invalid[] = {
      {error_of(read_arg<bool>(args, "flag")), "invalid type: string, expected a boolean"},
      {error_of(read_arg<std::string>(args, "none")), "invalid type: null, expected a string"},
      {error_of(read_arg<std::uint64_t>(args, "count")), "invalid value: integer, expected u64"},
      {error_of(read_arg<std::vector<std::uint8_t>>(args, "bytes")), "invalid value: integer, expected u8"},
      {error_of(read_arg<sample::Page>(args, "page", Keys::server)), "missing field `display_name`"},
  };
  for (const auto& [error, reason] : invalid) {
    EXPECT_EQ(error.problem, base::json::ArgError::Problem::invalid) << reason;
    EXPECT_EQ(error.reason, reason);
  }
}

}  // namespace
