// Referrals, on the credit service: the user's own code and inviter, binding to an
// inviter by code, and the invitees with their bonuses. A code is checked against the
// form the page gives it (1 to 8 upper-case letters or digits) before it is sent, so no
// other text reaches the service as a code.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

struct ReferralBindRequest {
  // A plain string, so the body has the key even when the code is empty.
  std::string referral_code;
};
constexpr auto json_record(base::json::For<ReferralBindRequest>) {
  using base::json::field;
  // This body uses the snake_case key referral_code, whereas the plan requests send camelCase keys
  // such as newPlan. It has no front key because the record is only sent to the service.
  return base::json::record<ReferralBindRequest>("ReferralBindRequest",
                                                 field<&ReferralBindRequest::referral_code>("referral_code"));
}

struct ReferralStatus {
  std::string user_id;
  // None means the service named no code, which stays distinct from an empty one.
  std::optional<std::string> my_referral_code;
  std::optional<std::string> invited_by;
  bool has_bound_inviter = false;
  // Reported separately from has_bound_inviter. Neither is computed from the other here, so both
  // can be false at once, and a reader should not treat one as the opposite of the other.
  bool can_bind = false;
};
constexpr auto json_record(base::json::For<ReferralStatus>) {
  using base::json::field;
  using T = ReferralStatus;
  // The two optional fields have no or_default, since none is already their way to say absent. The
  // text and flag fields have it, so they fall back to a default.
  return base::json::record<T>("ReferralStatus", field<&T::user_id>("user_id").front("userId").or_default(),
                               field<&T::my_referral_code>("my_referral_code").front("myReferralCode"),
                               field<&T::invited_by>("invited_by").front("invitedBy"),
                               field<&T::has_bound_inviter>("has_bound_inviter").front("hasBoundInviter").or_default(),
                               field<&T::can_bind>("can_bind").front("canBind").or_default()).or_array_by_position();
}

struct ReferralBindResponse {
  // Starts false, so an unfilled record does not read as a successful binding.
  bool ok = false;
  std::string user_id;
  // A plain string here but optional in ReferralStatus, where having no inviter is an ordinary
  // state.
  std::string invited_by;
  std::string invited_by_code;
};
constexpr auto json_record(base::json::For<ReferralBindResponse>) {
  using base::json::field;
  using T = ReferralBindResponse;
  return base::json::record<T>("ReferralBindResponse", field<&T::ok>("ok").or_default(),
                               field<&T::user_id>("user_id").front("userId").or_default(),
                               field<&T::invited_by>("invited_by").front("invitedBy").or_default(),
                               field<&T::invited_by_code>("invited_by_code").front("invitedByCode").or_default())
      .or_array_by_position();
}

// One row of the invitee list below, with the bonus of each side kept apart.
struct ReferralInviteeItem {
  std::string invitee_id;
  // Optional like joined_at, so a row can stand without a name or a joining time; code that shows
  // the list has to handle none for both.
  std::optional<std::string> invitee_name;
  std::optional<std::string> joined_at;
  double bonus_to_inviter = 0;
  double bonus_to_invitee = 0;
};
constexpr auto json_record(base::json::For<ReferralInviteeItem>) {
  using base::json::field;
  using T = ReferralInviteeItem;
  return base::json::record<T>("ReferralInviteeItem", field<&T::invitee_id>("invitee_id").front("inviteeId").or_default(),
                               field<&T::invitee_name>("invitee_name").front("inviteeName"),
                               field<&T::joined_at>("joined_at").front("joinedAt"),
                               field<&T::bonus_to_inviter>("bonus_to_inviter").front("bonusToInviter").or_default(),
                               field<&T::bonus_to_invitee>("bonus_to_invitee").front("bonusToInvitee").or_default())
      .or_array_by_position();
}

struct ReferralInviteesResponse {
  std::string inviter_uid;
  // Each element goes through the ReferralInviteeItem record above, so the rows get their own page
  // keys, such as inviteeId, inside the list.
  std::vector<ReferralInviteeItem> invitees;
  // Comes from the service and is not compared with the size of invitees, so the two can differ.
  std::int64_t invitee_count = 0;
  double bonus_from_invitees = 0;
  double bonus_from_my_recharge = 0;
  // Also taken as given: no code here adds bonus_from_invitees and bonus_from_my_recharge to get
  // it.
  double total_bonus_earned = 0;
};
constexpr auto json_record(base::json::For<ReferralInviteesResponse>) {
  using base::json::field;
  using T = ReferralInviteesResponse;
  return base::json::record<T>(
      "ReferralInviteesResponse", field<&T::inviter_uid>("inviter_uid").front("inviterUid").or_default(),
      field<&T::invitees>("invitees").or_default(),
      field<&T::invitee_count>("invitee_count").front("inviteeCount").or_default(),
      field<&T::bonus_from_invitees>("bonus_from_invitees").front("bonusFromInvitees").or_default(),
      field<&T::bonus_from_my_recharge>("bonus_from_my_recharge").front("bonusFromMyRecharge").or_default(),
      field<&T::total_bonus_earned>("total_bonus_earned").front("totalBonusEarned").or_default())
      .or_array_by_position();
}

std::expected<ReferralStatus, identity::ChatHttpError> referral_status(commands::Context context);
// Returns a finished Answer, while its two neighbours return the typed record or error and leave
// the conversion to the caller.
platform::Answer referral_bind(commands::Context context, std::string code);
std::expected<ReferralInviteesResponse, identity::ChatHttpError> referral_invitees(commands::Context context);

}  // namespace app::credit
