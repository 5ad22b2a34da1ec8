/*
 * Answers requests under /credit from one Book that holds each user's account. Routes added with
 * route() or route_prefix() pass through signed_in(), which checks the token, takes the Book's
 * lock, finds or opens the account and hands both to an action. Money enters an account through
 * credit(), which keeps the balance, the total and the top-up list in step. Some routes appear
 * while the service runs: a user's bonus route at the first request, and a page, a payment and a
 * status route for each checkout.
 */
#include "devservice/credit_routes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "base/percent.h"
#include "base/time.h"
#include "devservice/live_token.h"
#include "devservice/request_parts.h"

namespace devservice {
namespace {

using nlohmann::json;

constexpr std::int64_t kMigrationRewardCents = 1000;
constexpr std::int64_t kStartingPoints = 250;
constexpr std::int64_t kPointsPerCredit = 100;
constexpr std::string_view kTxPath = "/api/tx/";

// A transfer's hash as a chain writes it: 0x and 64 hex digits on an EVM network, 64 to 88
// base58 characters (a signature) on Solana.
bool is_transfer_hash(std::string_view hash) {
  // True when no character from position `from` on falls outside `allowed`. Starting at 2 steps
  // over the 0x prefix, whose x is no hex digit.
  const auto only = [&](std::size_t from, std::string_view allowed) {
    return hash.find_first_not_of(allowed, from) == std::string_view::npos;
  };
  if (hash.size() == 66 && hash.starts_with("0x")) return only(2, "0123456789abcdefABCDEF");
  return hash.size() >= 64 && hash.size() <= 88 &&
         only(0, "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz");
}

// Used where an amount goes into JSON: 1050 cents become 10.5. Sums stay in integer cents, so
// repeated deposits gather no rounding error.
double dollars(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// What one user holds. Nothing here spends credit, so the balance and the recharged total grow
// together. The points fields count what was already exchanged; the points still available are
// worked out from them and not stored.
struct Account {
  std::int64_t balance_cents = 0;
  std::int64_t recharged_cents = 0;
  std::vector<json> topups;  // oldest first
  std::set<std::string> redeemed;
  bool reward_claimed = false;
  bool card_verified = false;
  std::int64_t points_exchanged = 0;
  std::int64_t exchanged_cents = 0;
};

// One card payment, from its creation until it is paid. The last two fields mean something only
// once `paid` is true; they are fixed at that moment, so later deposits leave the checkout's
// status reply unchanged.
struct Checkout {
  std::string user;
  std::int64_t cents = 0;
  std::string success_url;
  bool paid = false;
  std::string paid_at;
  std::int64_t balance_after_cents = 0;
};

// A deposit the stand-in's watch of the chains booked, by its transfer hash.
struct Transfer {
  std::string user;
  std::string processed_at;
  std::int64_t balance_after_cents = 0;
};

// The whole state of the service, guarded by `mutex`. Entries are added but not erased, so a route
// that captured a checkout id keeps finding its entry, and std::map keeps references to entries
// valid while others are inserted.
struct Book {
  std::mutex mutex;
  std::map<std::string, Account> accounts;
  std::map<std::string, Checkout> checkouts;
  std::map<std::string, Transfer> transfers;
  std::set<std::string> setup_intents;
  int next_id = 1;
};

std::string now_text() { return base::time::format_utc(std::chrono::system_clock::now()); }

// A missing key, text that does not start with a number and a value beyond 64 bits all give the
// fallback, while `12abc` gives 12, because std::stoll stops at the first character it cannot use.
// Callers bound the result themselves where a range matters.
std::int64_t number_or(const std::map<std::string, std::string>& query, const std::string& key, std::int64_t fallback) {
  const auto found = query.find(key);
  if (found == query.end()) return fallback;
  try {
    return std::stoll(found->second);
  } catch (...) {
    return fallback;
  }
}

void credit(Account& account, std::int64_t cents, std::string chain, std::string tx_hash, std::string description) {
  account.balance_cents += cents;
  account.recharged_cents += cents;
  // Built after the balance has grown, so `balance_after` includes this deposit: 500 cents plus
  // 2000 records 25.0. Appending keeps the list oldest first, which the paging of /api/topups
  // relies on.
  account.topups.push_back({{"machine_ipv6", "fd00::1"},
                            {"amount", dollars(cents)},
                            {"balance_after", dollars(account.balance_cents)},
                            {"description", description.empty() ? json(nullptr) : json(description)},
                            {"chain", std::move(chain)},
                            {"tx_hash", std::move(tx_hash)},
                            {"created_at", now_text()}});
}

using Action = std::function<Reply(Book&, Account&, const std::string& user, const RecordedRequest&)>;

// Registers the routes and supplies their actions. Its handlers hold it by shared_ptr, so a
// shared_ptr must own the object before install() runs; shared_from_this() throws otherwise, which
// is also why the constructor registers nothing.
class CreditService : public std::enable_shared_from_this<CreditService> {
 public:
  explicit CreditService(Server& server) : server_(server), book_(std::make_shared<Book>()) {}

  void install() {
    route("GET", "/api/credits", [](Book&, Account& account, const std::string& user, const RecordedRequest&) {
      return json_reply(200, {{"user_id", user},
                              {"container_id", "ctr_dev"},
                              {"ipv6", "fd00::1"},
                              {"name", user},
                              {"credit_balance", dollars(account.balance_cents)},
                              {"daily_balance", nullptr},
                              {"total_recharged", dollars(account.recharged_cents)},
                              {"total_used", 0.0},
                              {"pending_credit", 0.0},
                              {"is_active", true},
                              {"status", "active"},
                              {"hint", nullptr}});
    });
    route("GET", "/api/usage/daily", [](Book&, Account&, const std::string&, const RecordedRequest& request) {
      return json_reply(200, {{"container_id", "ctr_dev"},
                              {"days", number_or(query_of(request), "days", 7)},
                              {"daily", json::array()},
                              {"by_api", json::array()}});
    });
    route("GET", "/api/topups", [](Book&, Account& account, const std::string&, const RecordedRequest& request) {
      const auto query = query_of(request);
      // Out-of-range values are pulled into range, not refused: page 0 is read as page 1,
      // page_size 0 as 1 and page_size 500 as 100.
      const std::int64_t page = std::max<std::int64_t>(1, number_or(query, "page", 1));
      const std::int64_t size = std::clamp<std::int64_t>(number_or(query, "page_size", 20), 1, 100);
      json items = json::array();
      const auto total = static_cast<std::int64_t>(account.topups.size());
      // Counts from the newest while the vector is oldest first, hence the mirrored index. With 5
      // top-ups, page 2 and size 2, `i` takes 2 and 3 and picks elements 2 and 1; has_more is then
      // 4 < 5, true. A page just past the end gives an empty list.
      for (std::int64_t i = (page - 1) * size; i < std::min(total, page * size); ++i) {
        items.push_back(account.topups[static_cast<std::size_t>(total - 1 - i)]);
      }
      return json_reply(200, {{"container_id", "ctr_dev"},
                              {"topups", items},
                              {"pagination", {{"page", page}, {"page_size", size}, {"has_more", page * size < total}}}});
    });
    // No charge is booked by this service, so the list is empty on every page. The paging and the
    // time range reflect the query, with a missing time sent as empty text.
    route("GET", "/api/charges", [](Book&, Account&, const std::string&, const RecordedRequest& request) {
      const auto query = query_of(request);
      return json_reply(200, {{"container_id", "ctr_dev"},
                              {"charges", json::array()},
                              {"pagination",
                               {{"page", std::max<std::int64_t>(1, number_or(query, "page", 1))},
                                {"page_size", std::clamp<std::int64_t>(number_or(query, "page_size", 20), 1, 100)},
                                {"has_more", false}}},
                              {"time_range",
                               {{"start_time", query.contains("start_time") ? query.at("start_time") : ""},
                                {"end_time", query.contains("end_time") ? query.at("end_time") : ""}}}});
    });
    route("GET", "/api/pending", [](Book&, Account& account, const std::string& user, const RecordedRequest&) {
      return json_reply(200, {{"user_id", user},
                              {"credit_balance", dollars(account.balance_cents)},
                              {"pending_credit", 0.0},
                              {"status", "synced"}});
    });
    route("POST", "/api/stripe/create-session",
          [self = shared_from_this()](Book& book, Account&, const std::string& user, const RecordedRequest& request) {
            return self->create_checkout(book, user, request);
          });
    route("POST", "/api/gift-cards/redeem", redeem_gift_card);
    route_prefix("GET", kTxPath, transfer_status);
    route("GET", "/api/migration/reward/status", [](Book&, Account& account, const std::string& user,
                                                    const RecordedRequest&) {
      return json_reply(200, {{"eligible", true},
                              {"completed_migration", true},
                              {"already_claimed", account.reward_claimed},
                              {"user_id", user},
                              {"machine_ipv6", "fd00::1"},
                              {"relay_code", nullptr}});
    });
    route("POST", "/api/migration/reward/claim", [](Book& book, Account& account, const std::string& user,
                                                   const RecordedRequest&) {
      if (account.reward_claimed) {
        return json_reply(200, {{"ok", false}, {"user_id", user}, {"amount", 0.0}, {"already_claimed", true},
                                {"message", "the migration reward was claimed already"}});
      }
      // The flag is tested and set within one hold of the lock, so two claims at once pay a single
      // reward. The later one gets status 200 with `ok` false.
      account.reward_claimed = true;
      credit(account, kMigrationRewardCents, "migration_reward", "mig_" + std::to_string(book.next_id++), "");
      return json_reply(200, {{"ok", true},
                              {"user_id", user},
                              {"amount", dollars(kMigrationRewardCents)},
                              {"credited_to", "machine"},
                              {"already_claimed", false},
                              {"new_balance", dollars(account.balance_cents)},
                              {"pending_credit", nullptr},
                              {"message", "migration reward claimed"}});
    });
    route("POST", "/api/kyc/setup-intent", [](Book& book, Account&, const std::string& user, const RecordedRequest&) {
      const std::string id = "seti_dev_" + std::to_string(book.next_id++);
      book.setup_intents.insert(id);
      return json_reply(200, {{"client_secret", id + "_secret_" + std::to_string(base::time::now_ms())},
                              {"setup_intent_id", id},
                              {"customer_id", "cus_" + user}});
    });
    route("POST", "/api/kyc/verify", [](Book& book, Account& account, const std::string&, const RecordedRequest& request) {
      const auto body = object_body(request);
      if (!body || !body->contains("setup_intent_id") || !(*body)["setup_intent_id"].is_string()) {
        return error_reply(400, "body must hold setup_intent_id");
      }
      if (!book.setup_intents.contains((*body)["setup_intent_id"].get<std::string>())) {
        return error_reply(404, "no such setup intent");
      }
      account.card_verified = true;
      return json_reply(200, {{"verified", true}, {"card_last4", "4242"}, {"card_brand", "visa"}});
    });
    // `is_paid` follows from the recharged total, so a gift card, the migration reward or
    // exchanged points turn it on just as a card payment does.
    route("GET", "/api/kyc/status", [](Book&, Account& account, const std::string& user, const RecordedRequest&) {
      return json_reply(200, {{"user_id", user},
                              {"verified", account.card_verified},
                              {"is_paid", account.recharged_cents > 0},
                              {"exempt", false},
                              {"exchanged_credits", dollars(account.exchanged_cents)},
                              {"threshold_credits", 5.0}});
    });
    route("GET", "/api/points/balance", [](Book&, Account& account, const std::string& user, const RecordedRequest&) {
      return json_reply(200, points_of(account, user));
    });
    route("POST", "/api/points/exchange", exchange_points);

    // Scripted faults, reachable without a test script.
    server_.script("GET", "/credit/api/tx/dev-stall",
                   Script::always({.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = "{}",
                                   .stall_after_status = true}));
    // Both faults are given to the server directly and not through route(), so their paths are
    // spelled with /credit and no sign-in step is wrapped around them.
    server_.script("GET", "/credit/api/tx/dev-599", Script::always(error_reply(599, "scripted unknown status")));
  }

 private:
  // Adds the /credit prefix and the sign-in step, so callers pass the path without the prefix. It
  // does not take the Book's lock, which lets it be called from code that already runs under that
  // lock.
  void route(std::string method, std::string_view path, Action action) {
    server_.handle(std::move(method), "/credit" + std::string(path), signed_in(std::move(action)));
  }

  void route_prefix(std::string method, std::string_view prefix, Action action) {
    server_.handle_prefix(std::move(method), "/credit" + std::string(prefix), signed_in(std::move(action)));
  }

  // Wraps an action into a server handler. The token is checked before the lock is taken and
  // before an account is opened, so a refused request leaves the Book unchanged. The lock is then
  // held until the reply is built: an action sees and changes the state as one step, and must not
  // lock the mutex again, since std::mutex is not recursive.
  Handler signed_in(Action action) {
    return [self = shared_from_this(), action = std::move(action)](const RecordedRequest& request) {
      const auto claims = live_bearer_claims(request);
      if (!claims) return error_reply(401, "invalid access token");
      const std::string user = user_of(*claims);
      const std::lock_guard lock(self->book_->mutex);
      return action(*self->book_, self->open_account(user), user, request);
    };
  }

  // A user's first request opens the account, and with it the user's public bonus route.
  Account& open_account(const std::string& user) {
    // `opened` is true only when the entry is new, so the route is added once per user and not on
    // each request. The caller must hold the lock, because this may insert into the map.
    auto [found, opened] = book_->accounts.try_emplace(user);
    if (opened) {
      route("GET", "/api/public/users/" + base::percent::encode(user) + "/woo-bonus",
            [](Book&, Account&, const std::string& who, const RecordedRequest&) {
              return json_reply(200, {{"user_id", who},
                                      {"wallets_checked", json::array()},
                                      {"wallet_count", 0},
                                      {"max_staked_woo", 0.0},
                                      {"bonus_percent", 0.0},
                                      {"matched_wallet", nullptr}});
            });
    }
    return found->second;
  }

  static json points_of(const Account& account, const std::string& user) {
    return {{"user_id", user},
            {"total_earned_points", static_cast<double>(kStartingPoints)},
            {"exchanged_points", static_cast<double>(account.points_exchanged)},
            {"exchanged_credits", dollars(account.exchanged_cents)},
            {"available_points", static_cast<double>(kStartingPoints - account.points_exchanged)},
            {"exchange_rate", std::to_string(kPointsPerCredit) + " points = 1 credit"}};
  }

  static Reply exchange_points(Book& book, Account& account, const std::string& user, const RecordedRequest& request) {
    const auto body = object_body(request);
    if (!body || !body->contains("points") || !(*body)["points"].is_number()) {
      return error_reply(400, "body must hold points");
    }
    const double points = (*body)["points"].get<double>();
    const std::int64_t available = kStartingPoints - account.points_exchanged;
    // The negated comparison refuses NaN along with zero and negative numbers, and the upper bound
    // keeps the conversion to an integer below in range. With 150 of the 250 points already
    // exchanged, 100 passes while 101 and 2.5 are refused.
    if (!(points > 0) || points != std::floor(points) || points > static_cast<double>(available)) {
      return error_reply(400, "points must be a whole number from 1 to the available points");
    }
    const auto spent = static_cast<std::int64_t>(points);
    // Multiplying before dividing keeps the cents: 150 points give 150 * 100 / 100 = 150 cents, or
    // 1.5 credits. Dividing first would leave 1 credit.
    const std::int64_t cents = spent * 100 / kPointsPerCredit;
    account.points_exchanged += spent;
    account.exchanged_cents += cents;
    const std::string tx = "pts_dev_" + std::to_string(book.next_id++);
    credit(account, cents, "points_exchange", tx, std::to_string(spent) + " points");
    return json_reply(200, {{"success", true},
                            {"user_id", user},
                            {"points_spent", points},
                            {"credits_received", dollars(cents)},
                            {"new_credit_balance", dollars(account.balance_cents)},
                            {"tx_hash", tx},
                            {"idempotent", false}});
  }

  // The stand-in's watch of the chains: the first ask about a transfer hash books it as a
  // deposit of kDemoTransferCents to the asking user; the hash stays theirs.
  static Reply transfer_status(Book& book, Account& account, const std::string& user, const RecordedRequest& request) {
    const std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
    // The target still carries /credit in front, so the hash is taken from where /api/tx/ ends and
    // not from a fixed position.
    const std::string hash(path.substr(path.find(kTxPath) + kTxPath.size()));
    // Refused before the map is touched, so a malformed hash neither adds an entry nor pays
    // anything.
    if (!is_transfer_hash(hash)) return error_reply(404, "no such transaction");
    // Inserts an empty entry when the hash is new. `first` thus tells the ask that books the
    // deposit from later ones, which credit nothing and report the stored time and balance.
    auto [found, first] = book.transfers.try_emplace(hash);
    Transfer& transfer = found->second;
    if (first) {
      credit(account, kDemoTransferCents, "crypto", hash, "");
      // To the microsecond: a time cut to its second can fall before the moment the page
      // recorded the hash it asks about, and the page takes such a transfer for one booked
      // before the user pasted it.
      transfer = Transfer{.user = user,
                          .processed_at = base::time::format_utc_micros(std::chrono::system_clock::now()),
                          .balance_after_cents = account.balance_cents};
    }
    // Gives the same reply as for an unknown hash, so it does not reveal that another user holds
    // this one. A transfer booked just above passes, as its user was set to the asker.
    if (transfer.user != user) return error_reply(404, "no such transaction");
    return json_reply(200, {{"status", "credited"},
                            {"credited", true},
                            {"pending", false},
                            {"balance_after", dollars(transfer.balance_after_cents)},
                            {"tx_hash", hash},
                            {"chain", "crypto"},
                            {"amount", dollars(kDemoTransferCents)},
                            {"processed_at", transfer.processed_at}});
  }

  static Reply redeem_gift_card(Book& book, Account& account, const std::string&, const RecordedRequest& request) {
    const auto body = object_body(request);
    if (!body || !body->contains("code") || !(*body)["code"].is_string()) return error_reply(400, "body must hold code");
    const std::string code = (*body)["code"];
    if (code == kGiftCodeRevoked) return error_reply(410, "This gift card has been revoked.");
    if (code == kGiftCodeExpired) return error_reply(410, "This gift card has expired.");
    if (code == kGiftCodeElsewhere) return error_reply(403, "This gift card is bound to another account.");
    if (code != kGiftCodePays) return error_reply(404, "Gift card not found.");
    // Redeemed codes are kept per account, so the paying code works once for each account and not
    // once overall.
    if (account.redeemed.contains(code)) return error_reply(410, "This gift card was already redeemed by this account.");
    account.redeemed.insert(code);
    credit(account, 1000, "gift_card", "gift_" + std::to_string(book.next_id++), "");
    return json_reply(200, {{"code", code},
                            {"amount", 10.0},
                            {"credited_to", "machine"},
                            {"new_balance", dollars(account.balance_cents)},
                            {"pending_credit", nullptr}});
  }

  // Records an unpaid checkout and adds its routes. No money moves here; the balance changes when
  // the form on the checkout page is posted.
  Reply create_checkout(Book& book, const std::string& user, const RecordedRequest& request) {
    const auto body = object_body(request);
    if (!body || !body->contains("amount_usd") || !(*body)["amount_usd"].is_number() ||
        !body->contains("success_url") || !(*body)["success_url"].is_string()) {
      return error_reply(400, "body must hold amount_usd and success_url");
    }
    const double amount = (*body)["amount_usd"].get<double>();
    if (!(amount >= 1 && amount <= 500)) return error_reply(400, "amount_usd must be from 1 to 500");
    const std::string id = "cs_dev_" + std::to_string(book.next_id++);
    // Rounded, not truncated: 19.99 * 100 is 1998.9999999999998 as a double, and cutting it off
    // would lose a cent where llround gives 1999.
    book.checkouts[id] = Checkout{.user = user,
                                  .cents = std::llround(amount * 100),
                                  .success_url = (*body)["success_url"].get<std::string>()};
    // Comes after the entry is stored, because the new routes look the id up with at(), which
    // throws when it is missing.
    install_checkout(id);
    return json_reply(200, {{"url", server_.origin() + "/credit/checkout/" + id}, {"id", id}});
  }

  // The page and the payment are registered without sign-in, since a browser that opens the page
  // or submits its form sends no bearer token. The payment handler therefore takes the Book's lock
  // itself. The status route goes through route() and does need the token.
  void install_checkout(const std::string& id) {
    const std::string page_path = "/credit/checkout/" + id;
    server_.handle("GET", page_path, [id, page_path](const RecordedRequest&) {
      std::string page = "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>Card checkout</title>"
                         "</head>\n<body>\n<main>\n<h1>Card checkout " + id + "</h1>\n"
                         "<p>This is the local stand-in of the card checkout: paying charges no card.</p>\n"
                         "<form method=\"post\" action=\"" + page_path + "\">\n"
                         "<input type=\"hidden\" name=\"session\" value=\"" + id + "\">\n"
                         "<button type=\"submit\">Pay</button>\n</form>\n</main>\n</body>\n</html>\n";
      return Reply{.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = std::move(page)};
    });
    server_.handle("POST", page_path, [book = book_, id](const RecordedRequest&) {
      const std::lock_guard lock(book->mutex);
      Checkout& checkout = book->checkouts.at(id);
      // A form posted twice is credited once; the second post skips this block but is still
      // redirected to the success address.
      if (!checkout.paid) {
        // The account exists already, because the request that created the checkout went through
        // open_account(), so operator[] only finds it here.
        Account& account = book->accounts[checkout.user];
        credit(account, checkout.cents, "stripe", id, "");
        checkout.paid = true;
        checkout.paid_at = now_text();
        checkout.balance_after_cents = account.balance_cents;
      }
      std::string location = checkout.success_url;
      const std::string placeholder = "{CHECKOUT_SESSION_ID}";
      // Only the first occurrence is replaced, and an address without the placeholder is used as
      // it stands. `?s={CHECKOUT_SESSION_ID}` becomes `?s=cs_dev_1`.
      if (auto at = location.find(placeholder); at != std::string::npos) location.replace(at, placeholder.size(), id);
      // Status 303 makes the browser fetch the success address with GET instead of repeating the
      // POST.
      return Reply{.status = 303, .headers = {{"Location", location}}, .body = {}};
    });
    // Each checkout needs a status route of its own, since transfer_status() would refuse an id
    // such as cs_dev_1 as no transfer hash. This call runs while create_checkout()'s caller holds
    // the lock; the action itself runs later, under its own hold.
    route("GET", "/api/tx/" + base::percent::encode(id), [id](Book& book, Account&, const std::string& user,
                                                              const RecordedRequest&) {
      const Checkout& checkout = book.checkouts.at(id);
      if (checkout.user != user) return error_reply(404, "no such transaction");
      return json_reply(200, {{"status", checkout.paid ? "credited" : "pending"},
                              {"credited", checkout.paid},
                              {"pending", !checkout.paid},
                              {"balance_after", checkout.paid ? json(dollars(checkout.balance_after_cents)) : json(nullptr)},
                              {"tx_hash", id},
                              {"chain", "stripe"},
                              {"amount", dollars(checkout.cents)},
                              {"processed_at", checkout.paid ? json(checkout.paid_at) : json(nullptr)}});
    });
  }

  // A plain reference, so the server must still exist whenever a handler adds a route or asks for
  // the origin.
  Server& server_;
  std::shared_ptr<Book> book_;
};

}  // namespace

void install_credit_routes(Server& server) {
  // Its routes hold the service for as long as the server keeps them.
  std::make_shared<CreditService>(server)->install();
}

}  // namespace devservice
