// The rules of the Cadenzo Mode (the agent's smart routing), kept in the user's
// container: whether a newer default template is out, dismissing the notice, and
// replacing the rules with the newest default (the container archives the old ones).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::wallet {

// Only timestamp may be missing; language and summary are plain strings, so a note without them
// cannot be told from one where they are empty.
struct RulesReleaseNote {
  std::optional<std::string> timestamp;
  std::string language;
  std::string summary;
};
// Members are tied to their JSON names by hand here, so a member added to the struct stays out of
// the record until it is listed too.
constexpr auto json_record(base::json::For<RulesReleaseNote>) {
  using base::json::field;
  using T = RulesReleaseNote;
  return base::json::record<T>("RulesReleaseNote", field<&T::timestamp>("timestamp"), field<&T::language>("language"),
                               field<&T::summary>("summary"));
}

struct RulesStatusResponse {
  // Optional here but a plain string in ReplaceRulesResponse: a status may have no current hash to
  // show, while a replacement reply has a field that is there by type.
  std::optional<std::string> current_hash;
  std::string latest_hash;
  // This flag and dismissed are read independently. Nothing here derives one from the other or
  // from comparing the two hashes, so code using them must allow for both being true.
  bool needs_attention = false;
  bool dismissed = false;
  RulesReleaseNote release_note;
};
// Names with an underscore get a second, camelCase name through front. Both are plain text that
// the compiler cannot check against the member, so a rename has to be carried through by hand.
constexpr auto json_record(base::json::For<RulesStatusResponse>) {
  using base::json::field;
  using T = RulesStatusResponse;
  return base::json::record<T>("RulesStatusResponse", field<&T::current_hash>("current_hash").front("currentHash"),
                               field<&T::latest_hash>("latest_hash").front("latestHash"),
                               field<&T::needs_attention>("needs_attention").front("needsAttention"),
                               field<&T::dismissed>("dismissed"),
                               field<&T::release_note>("release_note").front("releaseNote"));
}

// success and no_change are separate flags, so no_change has to be looked at on its own and not
// inferred from success.
struct ReplaceRulesResponse {
  bool success = false;
  bool no_change = false;
  std::string current_hash;
  std::string latest_hash;
  // Empty when the reply names no archive, so test it before showing a location.
  std::optional<std::string> archived_to;
  RulesReleaseNote applied_release;
};
constexpr auto json_record(base::json::For<ReplaceRulesResponse>) {
  using base::json::field;
  using T = ReplaceRulesResponse;
  return base::json::record<T>("ReplaceRulesResponse", field<&T::success>("success"),
                               field<&T::no_change>("no_change").front("noChange"),
                               field<&T::current_hash>("current_hash").front("currentHash"),
                               field<&T::latest_hash>("latest_hash").front("latestHash"),
                               field<&T::archived_to>("archived_to").front("archivedTo"),
                               field<&T::applied_release>("applied_release").front("appliedRelease"));
}

std::expected<RulesStatusResponse, identity::ChatHttpError> cadenzo_rules_status(commands::Context context);
// Success carries no value; only the error side holds anything to read.
std::expected<void, identity::ChatHttpError> cadenzo_rules_dismiss(commands::Context context);
std::expected<ReplaceRulesResponse, identity::ChatHttpError> cadenzo_rules_replace(commands::Context context);

}  // namespace app::wallet
