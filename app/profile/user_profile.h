// The signed-in user's profile as the AI API host keeps it, read from the service and
// handed to the page under the same camelCase keys. Texts the service leaves out or
// sends as null reach the page as null; flags it leaves out or sends as null are false.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_record.h"

namespace app::profile {

// Plain integers rather than optionals: a count that was not sent looks the same as a real 0 once
// read. Whether there are statistics at all is told by the optional around this struct in
// UserProfile.
struct UserStats {
  std::int64_t published_skills = 0;
  std::int64_t total_skill_views = 0;
  std::int64_t total_skill_downloads = 0;
  std::int64_t published_projects = 0;
  std::int64_t total_project_views = 0;
  std::int64_t total_favorites_received = 0;

  // Compares all six counts. The defaulted comparison of UserProfile depends on it, since stats is
  // compared by value.
  bool operator==(const UserStats&) const = default;
};
// The unnamed parameter is not used in the body; its type alone tells this overload from the one
// for UserProfile. A new member of the struct needs a field here as well, or the record will not
// name it, though operator== will already compare it.
constexpr auto json_record(base::json::For<UserStats>) {
  using base::json::field;
  using T = UserStats;
  return base::json::record<T>(
      "UserStats", field<&T::published_skills>("publishedSkills").or_default().nullable(),
      field<&T::total_skill_views>("totalSkillViews").or_default().nullable(),
      field<&T::total_skill_downloads>("totalSkillDownloads").or_default().nullable(),
      field<&T::published_projects>("publishedProjects").or_default().nullable(),
      field<&T::total_project_views>("totalProjectViews").or_default().nullable(),
      field<&T::total_favorites_received>("totalFavoritesReceived").or_default().nullable());
}

// A default-built profile has no texts, all flags false and no stats. The texts are optionals, so
// an empty string and a missing value stay different, and operator== treats them as unequal.
struct UserProfile {
  std::optional<std::string> user_info_id;
  std::optional<std::string> user_name;
  std::optional<std::string> user_avatar;
  std::optional<std::string> email;
  std::optional<std::string> agent_name;
  std::optional<std::string> agent_avatar;
  std::optional<std::string> agent_emoji;
  std::optional<std::string> agent_vibe;
  std::optional<std::string> agent_creature;
  std::optional<std::string> agent_what_i_do;
  std::optional<std::string> agent_what_i_wont_do;
  std::optional<std::string> primary_login_type;
  std::optional<std::string> current_login_type;
  std::optional<std::string> language;
  // The address and wallet members are independent texts; neither this struct nor its record
  // compares one with another.
  std::optional<std::string> evm_address;
  std::optional<std::string> solana_address;
  std::optional<std::string> wallet_type;
  std::optional<std::string> wallet_address;
  std::optional<std::string> google_account_id;
  std::optional<std::string> apple_account_id;
  std::optional<std::string> x_account_id;
  std::optional<std::string> discord_account_id;
  std::optional<std::string> github_account_id;
  std::optional<std::string> phone_number;
  // Plain bools, so after reading, a flag sent as false cannot be told from one left out.
  bool is_guest = false;
  bool tg_push_muted = false;
  bool wechat_push_muted = false;
  bool feishu_push_muted = false;
  bool show_token_usage = false;
  // Without a value there are no statistics, which is not equal to a UserStats whose counts are
  // all 0.
  std::optional<UserStats> stats;

  bool operator==(const UserProfile&) const = default;
};
// Each member is paired with its key by hand, so a member can be renamed without touching the
// JSON, while a changed string changes it. The flags carry or_default() and nullable() because a
// bool has no empty state; the optional members, stats among them, go without.
constexpr auto json_record(base::json::For<UserProfile>) {
  using base::json::field;
  using T = UserProfile;
  return base::json::record<T>(
      "UserProfile", field<&T::user_info_id>("userInfoId"), field<&T::user_name>("userName"),
      field<&T::user_avatar>("userAvatar"), field<&T::email>("email"), field<&T::agent_name>("agentName"),
      field<&T::agent_avatar>("agentAvatar"), field<&T::agent_emoji>("agentEmoji"),
      field<&T::agent_vibe>("agentVibe"), field<&T::agent_creature>("agentCreature"),
      field<&T::agent_what_i_do>("agentWhatIDo"), field<&T::agent_what_i_wont_do>("agentWhatIWontDo"),
      field<&T::primary_login_type>("primaryLoginType"), field<&T::current_login_type>("currentLoginType"),
      field<&T::language>("language"), field<&T::evm_address>("evmAddress"),
      field<&T::solana_address>("solanaAddress"), field<&T::wallet_type>("walletType"),
      field<&T::wallet_address>("walletAddress"), field<&T::google_account_id>("googleAccountId"),
      field<&T::apple_account_id>("appleAccountId"), field<&T::x_account_id>("xAccountId"),
      field<&T::discord_account_id>("discordAccountId"), field<&T::github_account_id>("githubAccountId"),
      field<&T::phone_number>("phoneNumber"), field<&T::is_guest>("isGuest").or_default().nullable(),
      field<&T::tg_push_muted>("tgPushMuted").or_default().nullable(),
      field<&T::wechat_push_muted>("wechatPushMuted").or_default().nullable(),
      field<&T::feishu_push_muted>("feishuPushMuted").or_default().nullable(),
      field<&T::show_token_usage>("showTokenUsage").or_default().nullable(), field<&T::stats>("stats"));
}

}  // namespace app::profile
