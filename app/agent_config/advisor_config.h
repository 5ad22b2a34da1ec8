// The advisor (a stronger model that steps in when a cheap one gets stuck), configured
// in the user's container. The record is passed on, never interpreted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::agent_config {

// What the container answers to both the read and the change. The initial values matter: they
// stand in for keys the reply leaves out.
struct AdvisorConfig {
  bool enabled = false;
  bool takeover_enabled = false;
  std::optional<std::string> model;
  std::int64_t max_takeover_turns = 0;
  bool takeover_tier_gate = false;
};
constexpr auto json_record(base::json::For<AdvisorConfig>) {
  using base::json::field;
  using T = AdvisorConfig;
  // Members are tied to the camelCase keys of the service by these strings, so a member can be
  // renamed freely but a key cannot. With or_default() a reply without maxTakeoverTurns still
  // reads, giving 0.
  return base::json::record<T>("AdvisorConfig", field<&T::enabled>("enabled").or_default(),
                               field<&T::takeover_enabled>("takeoverEnabled").or_default(),
                               field<&T::model>("model"),
                               field<&T::max_takeover_turns>("maxTakeoverTurns").or_default(),
                               field<&T::takeover_tier_gate>("takeoverTierGate").or_default());
}

// The change sent to the container, kept apart from AdvisorConfig so that a switch of enabled does
// not also send takeover settings the caller never read.
struct AdvisorConfigUpdate {
  bool enabled = false;
  std::optional<std::string> model;
};
constexpr auto json_record(base::json::For<AdvisorConfigUpdate>) {
  using base::json::field;
  using T = AdvisorConfigUpdate;
  // enabled has no omission rule, so false is written out too; an unset model leaves its key out
  // instead of sending null.
  return base::json::record<T>("AdvisorConfigUpdate", field<&T::enabled>("enabled"),
                               field<&T::model>("model").omit_if_none());
}

std::expected<AdvisorConfig, identity::ChatHttpError> chat_advisor_get_config(commands::Context context);
std::expected<AdvisorConfig, identity::ChatHttpError> chat_advisor_set_config(commands::Context context,
                                                                              bool enabled);

}  // namespace app::agent_config
