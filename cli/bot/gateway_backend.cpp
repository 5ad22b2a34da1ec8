/*
 * Sends one prompt to the cloud agent of the saved login and returns its whole reply, or an error
 * text fit to show the user. The identity file is read again on each call and checked for expiry
 * before the gateway is contacted, so a fresh login is picked up without a restart. The caller's
 * remaining time and its stop token travel with the ask.
 */
#include "cli/bot/gateway_backend.h"

#include <fmt/format.h>

#include "cli/ask/bridge_call.h"
#include "cli/config/paths.h"
#include "cli/identity/expiry_text.h"
#include "cli/identity/identity_file.h"

namespace tool::bot {

namespace {

// Buffered mode collects the reply; nothing is written anywhere while it arrives.
class NoOutput final : public ask::Output {
 public:
  std::expected<void, std::string> write(std::string_view) override { return {}; }
  void flush() override {}
};

}  // namespace

std::expected<std::string, std::string> ask_cloud_agent(const CallContext& context, std::string_view model,
                                                        std::string_view prompt) {
  auto bundle = identity::load_identity(config::identity_file());
  if (!bundle) {
    if (bundle.error().kind == identity::IdentityFileError::Kind::not_found) {
      return std::unexpected("not logged in; run: kestrelon login <bundle>");
    }
    return std::unexpected(bundle.error().message);
  }
  if (bundle->expired()) {
    return std::unexpected(fmt::format("identity expired {}; ask your agent for a fresh CLI key",
                                       identity::expiry_moment(bundle->expires_at)));
  }
  auto limits = ask::ask_limits(ask::OutputMode::buffered);
  const auto left = context.remaining();
  // The caller's deadline can only shorten the ask's own limits: with 40 s left, a 60 s limit
  // becomes 40 s and a 30 s one stays. The single exchange is lowered too, so it cannot outlast
  // the whole.
  limits.whole_ask = std::min(limits.whole_ask, left);
  limits.exchange = std::min(limits.exchange, left);
  NoOutput out;
  const ask::BridgeCall call{
      .mode = ask::OutputMode::buffered, .out = &out, .limits = limits, .debug_tap = {}, .stop = context.stop};
  const ask::GatewayAsk request{.prompt = std::string(prompt),
                                .thread_id = ask::default_thread_id(std::chrono::system_clock::now()),
                                .model = std::string(model),
                                .images = {},
                                .files = {}};
  auto reply = ask::call_gateway(*bundle, request, call);
  if (!reply) return std::unexpected(std::move(reply.error().message));
  return std::move(*reply);
}

}  // namespace tool::bot
