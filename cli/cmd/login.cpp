/*
 * Logs in by one of three ways that all end in save_and_report. The bundle text comes from the
 * user, from the service in exchange for a token, or from the service once a device code is
 * approved. Each bundle is decoded and checked for expiry before it is stored, so a failure up to
 * that point leaves the stored login as it was. Success is reported once the save has worked.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "base/time.h"
#include "base/trim.h"
#include "cli/cmd/commands.h"
#include "cli/config/paths.h"
#include "cli/config/public_server.h"
#include "cli/identity/bundle.h"
#include "cli/identity/device_signin.h"
#include "cli/identity/expiry_text.h"
#include "cli/identity/identity_file.h"
#include "cli/identity/signin_client.h"

namespace tool::cmd {

namespace {

using identity::Bundle;

// A bundle or a token is one short line; a pipe far larger than that holds neither.
constexpr std::size_t kMaxStdinBytes = 1 << 20;
// The word that asks for standard input, so secrets never sit on a command line.
constexpr std::string_view kFromStdin = "-";

std::unexpected<CommandError> login_failure(std::string message) { return std::unexpected(CommandError{std::move(message)}); }

// A terminal, or the null device a parent process may hand over.
bool stdin_is_character_device() {
  struct stat info {};
  // A failed fstat counts as "not a character device", so the caller goes on to read, and the read
  // reports the error.
  return ::fstat(STDIN_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
}

// All of standard input, white space trimmed; empty is an error.
std::expected<std::string, CommandError> read_stdin_text() {
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // A signal may interrupt the read before any byte arrives; that is no failure, so the read is
    // tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return login_failure("read stdin: " + std::error_code(errno, std::system_category()).message());
    if (got == 0) break;
    // Checked before the append, so the text never grows past the limit: exactly 1,048,576 bytes
    // pass and one more is refused. Surrounding white space counts too, since trimming comes
    // later.
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxStdinBytes) return login_failure("stdin holds more than 1 MiB");
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  std::string text(base::trim(bytes));
  if (text.empty()) return login_failure("stdin was empty");
  return text;
}

// A word other than "-" is the bundle itself. "-" reads standard input even from a terminal. No
// word reads it as well, unless it is a character device, where the command would otherwise sit
// waiting for typed input.
std::expected<std::string, CommandError> read_bundle_arg(const std::vector<std::string>& args) {
  if (!args.empty() && args.front() != kFromStdin) return args.front();
  if (args.empty() && stdin_is_character_device()) {
    return login_failure("no bundle given; pass it as an argument or pipe via stdin");
  }
  return read_stdin_text();
}

// With neither toggle the list is empty; with both it is shell, then files.
std::vector<std::string> requested_capabilities(const Invocation& invocation) {
  std::vector<std::string> capabilities;
  if (invocation.toggle("enable-shell")) capabilities.emplace_back("shell");
  if (invocation.toggle("enable-files")) capabilities.emplace_back("files");
  return capabilities;
}

void report_logged_in(const Bundle& bundle) {
  fmt::print("  ✓ logged in (saved to {})\n", config::identity_file().native());
  fmt::print("    scope:   {}\n", bundle.scope);
  fmt::print("    key:     {}\n", identity::mask_key(bundle.vkr_key));
  // A bundle whose expires_at is 0 or below has no moment to show, so the line is left out.
  if (bundle.expires_at > 0) {
    fmt::print("    expires: {} ({})\n", identity::expiry_moment(bundle.expires_at),
               identity::human_duration(identity::time_until(bundle.expires_at, base::time::now_ms())));
  }
  if (!bundle.label.empty()) fmt::print("    label:   {}\n", bundle.label);
  fmt::print("\n  Try it:  kestrelon \"hello, who am i?\"\n");
}

// `lead` goes out between a successful save and the report.
Result save_and_report(const Bundle& bundle, std::string_view lead = {}) {
  // The save comes first, so a failed one returns before anything claims that the login worked.
  if (auto saved = identity::save_identity(bundle, config::identity_file()); !saved) {
    return login_failure(saved.error().message);
  }
  fmt::print("{}", lead);
  report_logged_in(bundle);
  return {};
}

// A bundle the service just handed out: decoded, still live, stored.
Result accept_served_bundle(std::string_view text, std::string_view lead = {}) {
  // The messages name the server as the source, since the user supplied no bundle here;
  // run_bundle_login words the same two failures for a bundle the user did supply.
  auto bundle = identity::decode_bundle(text);
  if (!bundle) return login_failure("server returned an invalid bundle: " + bundle.error().message);
  if (bundle->expired()) return login_failure("server returned an already-expired bundle; try again");
  return save_and_report(*bundle, lead);
}

Result run_bundle_login(const Invocation& invocation) {
  auto text = read_bundle_arg(invocation.args());
  if (!text) return std::unexpected(std::move(text.error()));
  auto bundle = identity::decode_bundle(*text);
  if (!bundle) return login_failure("invalid bundle: " + bundle.error().message);
  if (bundle->expired()) {
    return login_failure(fmt::format("bundle already expired at {}; ask your agent for a fresh one",
                            identity::expiry_moment(bundle->expires_at)));
  }
  return save_and_report(*bundle);
}

Result run_token_login(const Invocation& invocation, std::string_view domain) {
  std::string token = invocation.text("jwt");
  // With "--jwt -" the token goes through the same trimming, size limit and emptiness check as a
  // piped bundle.
  if (token == kFromStdin) {
    auto piped = read_stdin_text();
    if (!piped) return std::unexpected(std::move(piped.error()));
    token = std::move(*piped);
  }
  auto text = identity::exchange_token(domain, token, requested_capabilities(invocation));
  if (!text) return login_failure(text.error().message);
  return accept_served_bundle(*text);
}

// The first call yields the URL and code to show; its result is then handed to the wait, which
// ties the two calls to one sign-in.
Result run_device_login(const Invocation& invocation, std::string_view domain) {
  auto start = identity::start_device_signin(domain, requested_capabilities(invocation));
  if (!start) return login_failure(start.error().message);
  fmt::print("\n  To sign in, open this URL on any device where you're signed in to KestrelOn:\n");
  fmt::print("      {}\n", start->verification_url);
  fmt::print("  and enter this code:\n");
  fmt::print("      {}\n\n", start->user_code);
  fmt::print("  Waiting for confirmation… (Ctrl-C to cancel)\n");
  // The wait may be long, and stdout is usually buffered when it is not a terminal, so without
  // this flush the reader might not see the code in time.
  std::fflush(stdout);

  auto text = identity::wait_for_device_approval(domain, *start, identity::Pacing::real());
  if (!text) return login_failure(text.error().message);
  return accept_served_bundle(*text, "\n");
}

Result run_login(const Invocation& invocation) {
  const bool device = invocation.toggle("sso");
  // --sso wins when --jwt is given too, and an empty --jwt counts as not given. With neither, the
  // bundle way is taken before the domain is looked at, so saving a bundle does not depend on
  // --domain.
  if (!device && invocation.text("jwt").empty()) return run_bundle_login(invocation);
  auto domain = identity::signin_domain(invocation.text("domain"));
  if (!domain) return login_failure(domain.error().message);
  return device ? run_device_login(invocation, *domain) : run_token_login(invocation, *domain);
}

}  // namespace

Command login_command() {
  return Command{
      .name = "login",
      .args_usage = "[bundle]",
      .short_help = "Log in: --sso (device code), save a kestrelon_<bundle> from your agent, or exchange a --jwt.",
      .long_help =
          "Log in: --sso (device code), save a kestrelon_<bundle> from your agent, or exchange a --jwt.\n\n"
          "Three ways:\n"
          "  --sso          device-code sign-in for machines without a browser: prints a code and\n"
          "                 a URL to open anywhere\n"
          "  --jwt <token>  exchanges a sign-in token for a bundle (used by the desktop app);\n"
          "                 --jwt - reads the token from stdin\n"
          "  <bundle>       saves a bundle text your agent gave you, as a word or on stdin\n"
          "                 (no word, or -)\n\n"
          "--enable-shell and --enable-files apply only to the two sign-in ways (the desktop app\n"
          "passes both); a bundle carries its own capabilities.\n\n"
          "The login is saved to " +
          config::identity_file().native() + " with mode 0600.",
      .flags = {toggle_flag("sso", "sign in via the device-code flow (prints a code + URL; no local browser needed)"),
                text_flag("jwt", "SSO access token to exchange for a bundle (used by the desktop app)"),
                text_flag("domain", "kr-chatroom gateway to sign in against", config::public_chatroom_url()),
                toggle_flag("enable-shell", "request the shell capability (lets agent-shell run commands on this machine)"),
                toggle_flag("enable-files",
                            "request the files capability (lets the agent read/write files via agent-shell)")},
      .args = ArgRule::at_most(1),
      .run = run_login,
  };
}

}  // namespace tool::cmd
