// The signed-in user's profile as the AI API host keeps it, read from the service and
// handed to the page under the same camelCase keys. The page treats an empty text as not
// set, so every key is always answered: a key the service leaves out is an empty text,
// false or 0, while null is refused for all of them but `stats` (null: no counters).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_record.h"

namespace app::identity {

// Defines the profile and its counters as plain structs, each paired with a json_record function
// that binds its members to JSON keys. The record is the one place where a member meets its key,
// so a member added to a struct without a field entry there is not carried in JSON. UserProfile
// holds UserStats as an optional member, which nests the second record inside the first. Both
// structs compare member by member.
struct UserStats {
  // The explicit zeros matter because a plain integer member would otherwise hold an indeterminate
  // value in a default-initialised object.
  std::int64_t published_skills = 0;
  std::int64_t total_skill_views = 0;
  std::int64_t total_skill_downloads = 0;
  std::int64_t published_projects = 0;
  std::int64_t total_project_views = 0;
  std::int64_t total_favorites_received = 0;

  // The comparison covers each counter, and one added later joins it without a change here.
  bool operator==(const UserStats&) const = default;
};
// The For<UserStats> parameter is a tag: it carries no data and only tells this overload apart
// from the one for UserProfile.
constexpr auto json_record(base::json::For<UserStats>) {
  using base::json::field;
  using T = UserStats;
  // Keys are written out because the members use snake_case and the JSON uses camelCase. Renaming
  // a member leaves the JSON as it is, while changing a key string changes what is read and
  // written. With or_default a key may be missing: {"publishedSkills":3} gives published_skills 3
  // and leaves the other counters at 0.
  return base::json::record<T>(
      "UserStats", field<&T::published_skills>("publishedSkills").or_default(),
      field<&T::total_skill_views>("totalSkillViews").or_default(),
      field<&T::total_skill_downloads>("totalSkillDownloads").or_default(),
      field<&T::published_projects>("publishedProjects").or_default(),
      field<&T::total_project_views>("totalProjectViews").or_default(),
      field<&T::total_favorites_received>("totalFavoritesReceived").or_default());
}

// Text members need no initialiser, since std::string starts empty, which is also the value that
// stands for "not set".
struct UserProfile {
  std::string user_info_id;
  std::string user_name;
  std::string user_avatar;
  std::string email;
  std::string agent_name;
  std::string agent_avatar;
  std::string agent_emoji;
  std::string agent_vibe;
  std::string agent_creature;
  std::string agent_what_i_do;
  std::string agent_what_i_wont_do;
  std::string primary_login_type;
  std::string current_login_type;
  std::string language;
  // Booleans, unlike the strings around them, need an explicit start value to be determinate in a
  // default-initialised profile.
  bool is_guest = false;
  std::string evm_address;
  std::string solana_address;
  std::string wallet_type;
  std::string wallet_address;
  std::string google_account_id;
  std::string apple_account_id;
  std::string x_account_id;
  std::string discord_account_id;
  std::string github_account_id;
  std::string phone_number;
  bool tg_push_muted = false;
  bool wechat_push_muted = false;
  bool feishu_push_muted = false;
  bool show_token_usage = false;
  // Being optional keeps "no counters" apart from a UserStats whose counters are all 0, and the
  // two compare as unequal.
  std::optional<UserStats> stats;

  bool operator==(const UserProfile&) const = default;
};
// Needs the UserStats overload above, which describes the nested value of the stats member.
constexpr auto json_record(base::json::For<UserProfile>) {
  using base::json::field;
  using T = UserProfile;
  // Each text and boolean entry carries or_default, so a reply that lacks such a key still
  // decodes. The stats entry goes without it, as its optional type has its own empty state. A new
  // member needs an entry here as well as a declaration in the struct.
  return base::json::record<T>("UserProfile",
                               field<&T::user_info_id>("userInfoId").or_default(),
                               field<&T::user_name>("userName").or_default(),
                               field<&T::user_avatar>("userAvatar").or_default(),
                               field<&T::email>("email").or_default(),
                               field<&T::agent_name>("agentName").or_default(),
                               field<&T::agent_avatar>("agentAvatar").or_default(),
                               field<&T::agent_emoji>("agentEmoji").or_default(),
                               field<&T::agent_vibe>("agentVibe").or_default(),
                               field<&T::agent_creature>("agentCreature").or_default(),
                               field<&T::agent_what_i_do>("agentWhatIDo").or_default(),
                               field<&T::agent_what_i_wont_do>("agentWhatIWontDo").or_default(),
                               field<&T::primary_login_type>("primaryLoginType").or_default(),
                               field<&T::current_login_type>("currentLoginType").or_default(),
                               field<&T::language>("language").or_default(),
                               field<&T::is_guest>("isGuest").or_default(),
                               field<&T::evm_address>("evmAddress").or_default(),
                               field<&T::solana_address>("solanaAddress").or_default(),
                               field<&T::wallet_type>("walletType").or_default(),
                               field<&T::wallet_address>("walletAddress").or_default(),
                               field<&T::google_account_id>("googleAccountId").or_default(),
                               field<&T::apple_account_id>("appleAccountId").or_default(),
                               field<&T::x_account_id>("xAccountId").or_default(),
                               field<&T::discord_account_id>("discordAccountId").or_default(),
                               field<&T::github_account_id>("githubAccountId").or_default(),
                               field<&T::phone_number>("phoneNumber").or_default(),
                               field<&T::tg_push_muted>("tgPushMuted").or_default(),
                               field<&T::wechat_push_muted>("wechatPushMuted").or_default(),
                               field<&T::feishu_push_muted>("feishuPushMuted").or_default(),
                               field<&T::show_token_usage>("showTokenUsage").or_default(),
                               field<&T::stats>("stats"));
}

}  // namespace app::identity
