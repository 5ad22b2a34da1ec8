/*
 * Keeps plan lines and referral links per user in memory and answers the HTTP calls that read or
 * change them. Calls made through route are matched to a user by bearer token and run with the
 * shared Book locked. Starting a plan, or moving up to the top one, takes two steps: the call
 * records a Pending entry and registers a confirmation page for it, and the POST of that page
 * changes the line. Cancelling, reactivating, downgrading and a smaller upgrade act on the line at
 * once.
 */
#include "devservice/subscription_routes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/sha256.h"
#include "base/time.h"
#include "devservice/live_token.h"
#include "devservice/request_parts.h"

namespace devservice {
namespace {

using nlohmann::json;

struct Plan {
  std::string_view id;
  std::string_view kind;  // "credit" or "machine"
  // Orders plans within one kind only. Ranks must run from 1 without gaps, because change_plan
  // takes the plan whose rank equals the number of plans of its kind as the top one: 3 for credit,
  // 2 for machine.
  int rank;
  double price_usd;
  double daily_credit_limit;
};
constexpr std::array<Plan, 5> kPlans{{{"essential", "credit", 1, 9.0, 3.0},
                                      {"plus", "credit", 2, 19.0, 8.0},
                                      {"pro", "credit", 3, 49.0, 25.0},
                                      {"plus_machine", "machine", 1, 29.0, 0.0},
                                      {"pro_machine", "machine", 2, 79.0, 0.0}}};

// The pointer goes into the constant table, so it stays valid for the whole run; null means an
// unknown id.
const Plan* plan_of(std::string_view id) {
  const auto found = std::ranges::find(kPlans, id, &Plan::id);
  return found == kPlans.end() ? nullptr : &*found;
}

struct Line {
  std::string plan;
  std::string subscription_id;
  bool cancel_at_period_end = false;
  // The plan a scheduled downgrade will move to. The line keeps its current plan, limit and price
  // while this is set.
  std::optional<std::string> pending_plan;
  std::string period_start;
  std::string period_end;
};

struct User {
  // One line per kind at most, so a credit line and a machine line can exist side by side, but a
  // second credit plan replaces the first.
  std::map<std::string, Line> lines;  // by kind
  std::optional<std::string> invited_by;  // the inviter's user id
};

struct Pending {  // a checkout or a hosted invoice waiting for its POST
  std::string user;
  std::string plan;
  // Empty for an invoice, and for a checkout whose caller gave no address; the confirmation then
  // ends on a plain page.
  std::optional<std::string> success_url;
};

struct Book {
  // Guards all the other fields. Handlers take it once, in route or in the confirmation POST, and
  // it is not recursive, so code they call must not lock it again.
  std::mutex mutex;
  std::map<std::string, User> users;
  std::map<std::string, Pending> pending;
  // Shared by checkouts and invoices, so the numbers don't repeat across the two: "cs_sub_1" may
  // be followed by "in_dev_2".
  int next_id = 1;
};

std::string now_text() { return base::time::format_utc(std::chrono::system_clock::now()); }

// Thirty days of 24 hours, not a calendar month.
std::string in_30_days() { return base::time::format_utc(std::chrono::system_clock::now() + std::chrono::days(30)); }

// Derived afresh from the user id on each call, so no code is stored. The result is always eight
// characters, and bind compares it exactly, so a code typed in lower case does not match.
std::string code_of(const std::string& user) {
  std::string code = "R" + base::sha256::hex_of(user).substr(0, 7);
  std::ranges::transform(code, code.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return code;
}

// A missing key and a value of another type, such as null or a number, both give nullopt, so
// callers treat them alike.
std::optional<std::string> text_of(const json& body, const char* key) {
  if (!body.contains(key) || !body[key].is_string()) return std::nullopt;
  return body[key].get<std::string>();
}

// Exactly one of renews_at and cancel_at holds the period's end and the other is null, depending
// on cancel_at_period_end.
json line_json(const std::string& kind, const Line& line) {
  const Plan* plan = plan_of(line.plan);
  return {{"subscribed", true},
          {"plan", line.plan},
          {"plan_type", kind},
          {"status", "active"},
          {"daily_credit_limit", plan ? plan->daily_credit_limit : 0.0},
          {"price_usd", plan ? plan->price_usd : 0.0},
          {"current_period_start", line.period_start},
          {"current_period_end", line.period_end},
          {"renews_at", line.cancel_at_period_end ? json(nullptr) : json(line.period_end)},
          {"cancel_at_period_end", line.cancel_at_period_end},
          {"cancel_at", line.cancel_at_period_end ? json(line.period_end) : json(nullptr)},
          {"stripe_subscription_id", line.subscription_id},
          {"pending_plan", line.pending_plan ? json(*line.pending_plan) : json(nullptr)}};
}

// Title and action go into the markup unescaped, so callers must pass only fixed text and
// generated paths. An empty action leaves out the form, which makes a page with nothing to
// confirm.
Reply page(std::string_view title, std::string_view action) {
  std::string html = "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>" + std::string(title) +
                     "</title></head>\n<body>\n<main>\n<h1>" + std::string(title) + "</h1>\n"
                     "<p>This is the local stand-in: confirming charges no card.</p>\n";
  if (!action.empty()) {
    html += "<form method=\"post\" action=\"" + std::string(action) + "\">\n<input type=\"hidden\" name=\"confirm\" value=\"1\">\n"
            "<button type=\"submit\">Confirm</button>\n</form>\n";
  }
  html += "</main>\n</body>\n</html>\n";
  return Reply{.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = std::move(html)};
}

using Action = std::function<Reply(Book&, User&, const std::string& user, const RecordedRequest&)>;

// Must be owned by a shared_ptr before install runs, since shared_from_this fails otherwise.
// Handlers that need the service capture such a pointer and keep it alive; the server is held by
// reference and must outlive it.
class SubscriptionService : public std::enable_shared_from_this<SubscriptionService> {
 public:
  explicit SubscriptionService(Server& server) : server_(server), book_(std::make_shared<Book>()) {}

  void install() {
    route("GET", "/subscription/api/subscription", [](Book&, User& user, const std::string&, const RecordedRequest&) {
      json reply = {{"subscribed", !user.lines.empty()}, {"credit_sub", nullptr}, {"machine_sub", nullptr}};
      // Builds the key from the kind, so "credit" fills credit_sub over the null set above. A kind
      // without a line stays null.
      for (const auto& [kind, line] : user.lines) reply[kind + "_sub"] = line_json(kind, line);
      // The credit line's fields are repeated at the top level of the reply. A user with only a
      // machine line gets subscribed true but none of these summary fields.
      if (const auto credit = user.lines.find("credit"); credit != user.lines.end()) {
        const json summary = line_json("credit", credit->second);
        for (const auto& [key, value] : summary.items()) {
          if (key != "plan_type" && key != "subscribed") reply[key] = value;
        }
      }
      return json_reply(200, reply);
    });
    route("POST", "/subscription/api/subscribe", [self = shared_from_this()](Book& book, User&, const std::string& user,
                                                                             const RecordedRequest& request) {
      const auto body = object_body(request);
      const auto plan = body ? text_of(*body, "plan") : std::nullopt;
      // A plan can only come from a parsed body, so past this check body may be dereferenced.
      if (!plan || !plan_of(*plan)) return error_reply(400, "unknown plan");
      const std::string id = "cs_sub_" + std::to_string(book.next_id++);
      // Only the intent is recorded here; the user's lines stay as they are until the checkout
      // page is posted.
      book.pending[id] = {user, *plan, text_of(*body, "successUrl")};
      self->install_confirmation("/subscription/checkout/" + id, id, "Plan checkout");
      return json_reply(200, {{"checkout_url", self->server_.origin() + "/subscription/checkout/" + id}});
    });
    route("POST", "/subscription/api/billing-portal", [self = shared_from_this()](Book&, User&, const std::string&,
                                                                                  const RecordedRequest&) {
      return json_reply(200, {{"url", self->server_.origin() + "/subscription/portal"}});
    });
    server_.handle("GET", "/subscription/portal", [](const RecordedRequest&) { return page("Billing portal", ""); });
    route("POST", "/subscription/api/change-plan", [self = shared_from_this()](Book& book, User& user, const std::string& who,
                                                                               const RecordedRequest& request) {
      return self->change_plan(book, user, who, request);
    });
    // Two routes from one handler: each lambda holds its own copy of the flag, true for cancel and
    // false for reactivate. Repeating either call sets the same value again and still succeeds.
    for (const bool cancel : {true, false}) {
      route("POST", cancel ? "/subscription/api/cancel" : "/subscription/api/reactivate",
            [cancel](Book&, User& user, const std::string&, const RecordedRequest& request) {
              const auto body = object_body(request);
              // Without planType the credit line is meant, even for a user who has only a machine
              // line; that user gets 404.
              const std::string kind = body ? text_of(*body, "planType").value_or("credit") : "credit";
              const auto line = user.lines.find(kind);
              if (line == user.lines.end()) return error_reply(404, "no subscription of that kind");
              line->second.cancel_at_period_end = cancel;
              return json_reply(200, {{"ok", true},
                                      {"plan_type", kind},
                                      {"subscription_id", line->second.subscription_id},
                                      {"cancel_at_period_end", cancel}});
            });
    }
    route("GET", "/credit/api/referral/status", [](Book&, User& user, const std::string& who, const RecordedRequest&) {
      return json_reply(200, {{"user_id", who},
                              {"my_referral_code", code_of(who)},
                              {"invited_by", user.invited_by ? json(*user.invited_by) : json(nullptr)},
                              {"has_bound_inviter", user.invited_by.has_value()},
                              {"can_bind", !user.invited_by}});
    });
    route("POST", "/credit/api/referral/bind", [](Book& book, User& user, const std::string& who,
                                                  const RecordedRequest& request) {
      const auto body = object_body(request);
      const auto code = body ? text_of(*body, "referral_code") : std::nullopt;
      if (!code) return error_reply(400, "body must hold referral_code");
      // Checked before the search, because the caller is in book.users too and would be found as
      // their own inviter.
      if (*code == code_of(who)) return error_reply(400, "you cannot bind your own referral code");
      if (user.invited_by) return error_reply(409, "already bound to an inviter");
      // Codes can't be turned back into ids, so each known user's code is computed and compared. A
      // user is known once route has handled a call with their token, or a confirmation has been
      // made for them.
      for (const auto& [other, _] : book.users) {
        if (code_of(other) != *code) continue;
        user.invited_by = other;
        return json_reply(200, {{"ok", true}, {"user_id", who}, {"invited_by", other}, {"invited_by_code", *code}});
      }
      return error_reply(404, "no such referral code");
    });
    route("GET", "/credit/api/referral/invitees", [](Book& book, User&, const std::string& who, const RecordedRequest&) {
      json invitees = json::array();
      for (const auto& [other, account] : book.users) {
        // An unset invited_by compares unequal to any id, so unbound users are skipped as well.
        if (account.invited_by != who) continue;
        invitees.push_back({{"invitee_id", other}, {"invitee_name", other}, {"joined_at", nullptr},
                            {"bonus_to_inviter", 2.5}, {"bonus_to_invitee", 2.5}});
      }
      // Three invitees give 2.5 * 3 = 7.5, the same figure reported as the total.
      const double bonus = 2.5 * static_cast<double>(invitees.size());
      return json_reply(200, {{"inviter_uid", who},
                              {"invitees", invitees},
                              {"invitee_count", invitees.size()},
                              {"bonus_from_invitees", bonus},
                              {"bonus_from_my_recharge", 0.0},
                              {"total_bonus_earned", bonus}});
    });
  }

 private:
  // Wraps an action with what the user routes share: the token check, then the lock, then the
  // user's record. The lock lasts until the reply is built, so an action sees and leaves the book
  // consistent.
  void route(std::string method, std::string path, Action action) {
    server_.handle(std::move(method), std::move(path),
                   [book = book_, action = std::move(action)](const RecordedRequest& request) {
                     const auto claims = live_bearer_claims(request);
                     if (!claims) return error_reply(401, "invalid access token");
                     const std::string who = user_of(*claims);
                     const std::lock_guard lock(book->mutex);
                     // Indexing creates an empty record on a user's first call. The reference
                     // stays valid while other users are added, as map insertion moves no
                     // elements.
                     return action(*book, book->users[who], who, request);
                   });
  }

  // A checkout or hosted invoice page; its POST puts the plan in force.
  void install_confirmation(const std::string& path, const std::string& id, std::string_view title) {
    server_.handle("GET", path, [path, title = std::string(title)](const RecordedRequest&) { return page(title, path); });
    server_.handle("POST", path, [book = book_, id](const RecordedRequest&) {
      const std::lock_guard lock(book->mutex);
      const auto found = book->pending.find(id);
      if (found == book->pending.end()) return page("Already confirmed", "");
      // Copied before the erase, which would leave a reference into the entry dangling. Erasing it
      // makes the confirmation work once; a repeated POST finds nothing and changes no line.
      const Pending pending = found->second;
      book->pending.erase(found);
      // Not null, because both places that add a pending entry check the plan id first.
      const Plan* plan = plan_of(pending.plan);
      // Creates the line on a first checkout and reuses the existing one for an invoice or a
      // second checkout of the same kind.
      Line& line = book->users[pending.user].lines[std::string(plan->kind)];
      // Set once and kept through later plan changes. A first checkout "cs_sub_1" gives
      // "sub_dev_cs_sub_1".
      if (line.subscription_id.empty()) line.subscription_id = "sub_dev_" + id;
      line.plan = pending.plan;
      line.pending_plan.reset();
      // Confirming also undoes a cancellation and a waiting downgrade, and starts a new 30-day
      // period.
      line.cancel_at_period_end = false;
      line.period_start = now_text();
      line.period_end = in_30_days();
      if (!pending.success_url) return page("Confirmed", "");
      return Reply{.status = 303, .headers = {{"Location", *pending.success_url}}, .body = {}};
    });
  }

  // Runs under the lock taken in route. The target is compared with the line's current plan: the
  // same plan, a lower rank, the top rank and any other higher rank each take their own branch.
  Reply change_plan(Book& book, User& user, const std::string& who, const RecordedRequest& request) {
    const auto body = object_body(request);
    const auto target = body ? text_of(*body, "newPlan") : std::nullopt;
    const Plan* plan = target ? plan_of(*target) : nullptr;
    if (!plan) return error_reply(400, "unknown plan");
    // Without planType the new plan's own kind is used, so the check below can only fail when the
    // caller names a different one.
    const std::string kind = text_of(*body, "planType").value_or(std::string(plan->kind));
    if (kind != plan->kind) return error_reply(400, "the plan is not of that kind");
    const auto found = user.lines.find(kind);
    if (found == user.lines.end()) return error_reply(404, "no subscription of that kind to change");
    Line& line = found->second;
    // Not null: a line's plan is only ever set to an id that plan_of has found.
    const Plan* current = plan_of(line.plan);
    json reply = {{"ok", true},
                  {"subscription_id", line.subscription_id},
                  {"new_plan", *target},
                  {"status", "active"},
                  {"billing_behavior", "always_invoice"}};
    if (*target == line.plan) {
      if (!line.pending_plan) return error_reply(400, "already on that plan");
      // Read before the reset, which would lose the name. From "pro" with "plus" pending, asking
      // for "pro" again reports "plus" here and keeps "pro".
      reply["from_pending_plan"] = *line.pending_plan;
      line.pending_plan.reset();
      reply["action"] = "revert_downgrade";
      reply["to_plan"] = line.plan;
    } else if (plan->rank < current->rank) {
      // A later downgrade request overwrites the one waiting.
      line.pending_plan = *target;
      reply["action"] = "downgrade_scheduled";
      reply["pending_plan"] = *target;
      reply["plan_effective"] = line.period_end;
    } else if (plan->rank == static_cast<int>(std::ranges::count(kPlans, plan->kind, &Plan::kind))) {
      // The top plan of a kind needs the card confirmed on a hosted invoice page.
      const std::string id = "in_dev_" + std::to_string(book.next_id++);
      // The line keeps its plan, and any waiting downgrade, until the invoice page is posted. No
      // success address is stored, so that POST ends on the "Confirmed" page.
      book.pending[id] = {who, *target, std::nullopt};
      install_confirmation("/subscription/invoice/" + id, id, "Confirm the charge");
      reply["action"] = "upgrade_requires_3ds";
      reply["status"] = "incomplete";
      reply["invoice_id"] = id;
      reply["payment_intent_id"] = "pi_" + id;
      reply["payment_intent_status"] = "requires_action";
      reply["hosted_invoice_url"] = server_.origin() + "/subscription/invoice/" + id;
    } else {
      // With the present table only "essential" to "plus" gets here. The period's dates and the
      // cancel flag are left as they were.
      line.plan = *target;
      line.pending_plan.reset();
      reply["action"] = "upgrade";
      reply["daily_balance_refreshed"] = true;
      reply["to_plan"] = *target;
    }
    return json_reply(200, reply);
  }

  Server& server_;
  std::shared_ptr<Book> book_;
};

}  // namespace

// The local pointer is gone when this returns; the copies captured by the registered handlers keep
// the service alive.
void install_subscription_routes(Server& server) { std::make_shared<SubscriptionService>(server)->install(); }

}  // namespace devservice
