// The records the user's container answers for models, uploads and preview tokens, read
// by their tables and written as the page receives them: one table of cases per family.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/answer.h"
#include "app/workspace/file_upload.h"
#include "app/workspace/model_records.h"
#include "app/workspace/preview_token.h"

namespace app::workspace {
namespace {

struct RecordCase {
  std::string body;
  std::string answer;  // "ok:" and the page's JSON, or "err:" and the start of the reader's message
};

// Goes through both directions in one step: the container's text into a Record, then the Record
// into the page's JSON. A case therefore covers the snake_case names that are read as well as the
// camelCase names that are written.
template <class Record>
std::string read(const std::string& body) {
  auto record = base::json::read_text<Record>(body);
  if (!record) return "err:" + record.error().message();
  return "ok:" + commands::to_page(*record).dump();
}

template <class Record>
void expect_reads(const std::vector<RecordCase>& cases) {
  for (const RecordCase& c : cases) {
    const std::string got = read<Record>(c.body);
    // Only the start has to match. That lets a case stop after the member it is about, and lets a
    // bare "err:" accept whatever message the JSON parser gives for broken text.
    EXPECT_TRUE(got.starts_with(c.answer)) << c.body << "\n  got " << got << "\n  want " << c.answer;
  }
}

// What an entry of `{}` turns into: absent plain strings become "", absent optional ones null, and
// absent flags false. The comparison is on text, so the order of the members here is part of the
// expectation.
const std::string kEmptyEntry =
    R"({"modelId":"","alias":null,"name":null,"description":null,"provider":"","supportsImage":false,)"
    R"("supportsVideo":false,"tier":null,"featured":false,"source":null,"isDefault":false,"isCurrent":false})";

TEST(ModelCatalogueReading, EveryCase) {
  // Every member is set to something other than its default, so one that is dropped or read under
  // a wrong name shows up as a difference from `full_page`.
  const std::string full_entry =
      R"({"model_id":"m1","alias":"one","name":"Model One","description":"d","provider":"p","supports_image":true,)"
      R"("supports_video":true,"tier":"premium","featured":true,"source":"user","is_default":true,"is_current":true})";
  const std::string full_page =
      R"({"modelId":"m1","alias":"one","name":"Model One","description":"d","provider":"p","supportsImage":true,)"
      R"("supportsVideo":true,"tier":"premium","featured":true,"source":"user","isDefault":true,"isCurrent":true})";
  const std::string empty =
      R"(ok:{"models":[],"featuredModels":[],"moreModels":[],"tiers":null,"current":null,"defaultModel":null,"isOverride":false})";
  // Null is accepted for optional members and for `tiers`, but not for lists, flags or plain
  // strings, although leaving those out is fine. `tiers` is passed on as free JSON: object keys
  // come out sorted at each level while arrays keep their order, so {"b":{"z":1,"y":2},"a":[3,1]}
  // becomes {"a":[3,1],"b":{"y":2,"z":1}}. A repeated known key is an error rather than a case of
  // the last one winning, also inside an entry. One bad entry fails the whole catalogue.
  expect_reads<ModelsResponse>({
      {"{}", empty},
      {R"({"modelId":"x","isOverride":true,"featuredModels":[{}]})", empty},  // camelCase keys are unknown
      {R"({"models":[)" + full_entry + R"(,{}],"current":)" + full_entry + R"(,"default_model":"m1","is_override":true})",
       R"(ok:{"models":[)" + full_page + "," + kEmptyEntry + R"(],"featuredModels":[],"moreModels":[],"tiers":null,"current":)" +
           full_page + R"(,"defaultModel":"m1","isOverride":true})"},
      {R"({"current":null,"tiers":null,"default_model":null,"models":[{"alias":null}]})",
       R"(ok:{"models":[)" + kEmptyEntry + R"(],"featuredModels":[],"moreModels":[],"tiers":null,"current":null,"defaultModel":null,"isOverride":false})"},
      {R"({"tiers":{"b":{"z":1,"y":2},"a":[3,1]}})", R"(ok:{"models":[],"featuredModels":[],"moreModels":[],"tiers":{"a":[3,1],"b":{"y":2,"z":1}},)"},
      {R"({"tiers":"flat"})", R"(ok:{"models":[],"featuredModels":[],"moreModels":[],"tiers":"flat",)"},
      {R"({"tiers":[2,1]})", R"(ok:{"models":[],"featuredModels":[],"moreModels":[],"tiers":[2,1],)"},
      {R"({"featured_models":null})", "err:invalid type: null, expected a sequence"},
      {R"({"is_override":null})", "err:invalid type: null, expected a boolean"},
      {R"({"models":[{"model_id":null}]})", "err:invalid type: null, expected a string"},
      {R"({"models":[{"model_id":"a"},{"supports_image":"yes"}]})", "err:invalid type: string, expected a boolean"},
      {R"({"is_override":true,"is_override":false})", "err:duplicate field `is_override`"},
      {R"({"models":[{"model_id":"a","model_id":"b"}]})", "err:duplicate field `model_id`"},
      {R"({"default_model":7})", "err:invalid type: integer `7`, expected a string"},
      {R"([])", "err:invalid type: sequence, expected struct ModelsResponse"},
      {"", "err:"},
      {"{", "err:"},
  });
}

TEST(CurrentModelReading, EveryCase) {
  // Here `defaultModel` is a plain string and falls back to "", unlike in the catalogue, where it
  // is optional and falls back to null.
  const std::string empty =
      R"(ok:{"modelId":"","alias":null,"name":null,"description":null,"provider":"","supportsImage":false,)"
      R"("supportsVideo":false,"tier":null,"source":null,"isDefault":false,"isOverride":false,"defaultModel":""})";
  // `featured` and `is_current` belong to catalogue entries and are unknown to this record, so
  // they are ignored even in snake_case. A number is not taken as a flag: `is_default` of 1 is
  // refused. Null for the whole body is an error too, while `{}` is accepted.
  expect_reads<CurrentModelInfo>({
      {"{}", empty},
      {R"({"modelId":"x","isOverride":true,"featured":true,"is_current":true})", empty},
      {R"({"model_id":"m","alias":"a","name":"n","description":null,"provider":"p","supports_image":true,)"
       R"("supports_video":false,"tier":"budget","source":"xai-grok","is_default":false,"is_override":true,"default_model":"d"})",
       R"(ok:{"modelId":"m","alias":"a","name":"n","description":null,"provider":"p","supportsImage":true,)"
       R"("supportsVideo":false,"tier":"budget","source":"xai-grok","isDefault":false,"isOverride":true,"defaultModel":"d"})"},
      {R"({"default_model":null})", "err:invalid type: null, expected a string"},
      {R"({"model_id":null})", "err:invalid type: null, expected a string"},
      {R"({"is_default":1})", "err:invalid type: integer `1`, expected a boolean"},
      {R"({"tier":"a","tier":"b"})", "err:duplicate field `tier`"},
      {"null", "err:invalid type: null, expected struct CurrentModelInfo"},
      {"", "err:"},
  });
}

// The record is plain JSON, so there is no table of members and a bare null or string is a valid
// reply. Sorting comes from nlohmann::json, which keeps object members ordered by key. The text
// has to hold exactly one value, so "{} x" fails on what follows the object.
TEST(ModelSwitchReplyReading, AnyValueWithSortedMembers) {
  expect_reads<nlohmann::json>({
      {"null", "ok:null"},
      {R"({"b":1,"a":{"d":2,"c":3}})", R"(ok:{"a":{"c":3,"d":2},"b":1})"},
      {R"("done")", R"(ok:"done")"},
      {"", "err:"},
      {"{} x", "err:trailing characters"},
  });
}

TEST(UploadReplyReading, EveryCase) {
  // Wraps a list in the envelope the page receives, so the cases need to spell out only the list.
  const auto ok = [](const std::string& uploaded) { return R"(ok:{"data":{"uploaded":)" + uploaded + "}}"; };
  // `data` has to be present, but `uploaded` inside it may be missing and then reads as an empty
  // list; null is refused for both. Within a listed file, `name` and `size` are required. The size
  // has to be a whole number: 1.5 is refused rather than cut to 1, and the string "3" is not
  // converted. Unknown members such as `mtime` and the outer `ok` do not reach the page.
  expect_reads<FileUploadResponse>({
      {R"({"data":{"uploaded":[{"path":"/web/a.txt","name":"a.txt","size":3,"mtime":9}]},"ok":true})",
       ok(R"([{"path":"/web/a.txt","name":"a.txt","size":3}])")},
      {R"({"data":{}})", ok("[]")},
      {R"({"data":{"uploaded":[]}})", ok("[]")},
      {"{}", "err:missing field `data`"},
      {R"({"data":null})", "err:invalid type: null, expected struct FileUploadData"},
      {R"({"data":{"uploaded":null}})", "err:invalid type: null, expected a sequence"},
      {R"({"data":{"uploaded":[{"path":"p","name":"n"}]}})", "err:missing field `size`"},
      {R"({"data":{"uploaded":[{"path":"p","size":1}]}})", "err:missing field `name`"},
      {R"({"data":{"uploaded":[{"path":"p","name":"n","size":null}]}})", "err:invalid type: null, expected i64"},
      {R"({"data":{"uploaded":[{"path":"p","name":"n","size":"3"}]}})", "err:invalid type: string, expected i64"},
      {R"({"data":{"uploaded":[{"path":"p","name":"n","size":1.5}]}})", "err:invalid type: floating point `1.5`, expected i64"},
      {R"({"data":{"uploaded":[{"path":"p","path":"q","name":"n","size":1}]}})", "err:duplicate field `path`"},
      {"", "err:"},
  });
}

// A missing `url` is not an error at this level; it reads as "", and it is the
// chat_generate_preview_token command that turns the empty string into a refusal. Null or a number
// does fail here. `expires_in` is dropped, so the page sees the address alone.
TEST(PreviewTokenReplyReading, EveryCase) {
  expect_reads<GenTokenResp>({
      {"{}", R"(ok:{"url":""})"},
      {R"({"url":"https://p/preview/1?token=t","expires_in":60})", R"(ok:{"url":"https://p/preview/1?token=t"})"},
      {R"({"url":null})", "err:invalid type: null, expected a string"},
      {R"({"url":5})", "err:invalid type: integer `5`, expected a string"},
      {R"({"url":"a","url":"b"})", "err:duplicate field `url`"},
      {"[]", "err:invalid type: sequence, expected struct GenTokenResp"},
  });
}

}  // namespace
}  // namespace app::workspace
