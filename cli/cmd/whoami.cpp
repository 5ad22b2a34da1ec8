/*
 * Implements the whoami command: it loads the saved login from the identity file and prints its
 * label, scope, masked key and expiry, adding routing details on request. A missing file is a
 * normal answer with a hint to log in; another load error makes the command fail.
 */
#include <fmt/format.h>

#include "base/time.h"
#include "cli/cmd/commands.h"
#include "cli/config/paths.h"
#include "cli/identity/expiry_text.h"
#include "cli/identity/identity_file.h"

namespace tool::cmd {

namespace {

void print_expiry(const identity::Bundle& bundle) {
  // Zero and negative moments both stand for a login without an end, so they must not reach the
  // subtraction below.
  if (bundle.expires_at < 1) {
    fmt::print("  expires:  never\n");
    return;
  }
  // The clock is read in milliseconds here, and the same expires_at feeds both the printed moment
  // and the time left. A negative remainder adds the EXPIRED mark; exactly zero does not.
  const auto left = identity::time_until(bundle.expires_at, base::time::now_ms());
  fmt::print("  expires:  {}  ({}){}\n", identity::expiry_moment(bundle.expires_at), identity::human_duration(left),
             left.count() < 0 ? "  ✗ EXPIRED" : "");
}

// Reads the saved login only; the service is never asked.
Result run_whoami(const Invocation& invocation) {
  const auto path = config::identity_file();
  auto bundle = identity::load_identity(path);
  if (!bundle) {
    // Only not_found means "not logged in"; other kinds are reported, so that a login that exists
    // but cannot be loaded is not mistaken for none.
    if (bundle.error().kind != identity::IdentityFileError::Kind::not_found) {
      return std::unexpected(CommandError{bundle.error().message});
    }
    fmt::print("not logged in. Run: kestrelon login <bundle>\n");
    return {};
  }
  fmt::print("logged in:\n");
  if (!bundle->label.empty()) fmt::print("  label:    {}\n", bundle->label);
  fmt::print("  scope:    {}\n", bundle->scope);
  // The key goes through mask_key before printing; keep it that way, since this output may land in
  // logs or screenshots.
  fmt::print("  key:      {}\n", identity::mask_key(bundle->vkr_key));
  print_expiry(*bundle);
  if (!invocation.toggle("verbose")) return {};
  fmt::print("\nrouting (verbose):\n");
  fmt::print("  domain:        {}\n", bundle->domain);
  // A short code is resolved by the server, so there is a line saying so in place of a container
  // id.
  if (bundle->is_short_code()) {
    fmt::print("  routing:       resolved server-side from short code\n");
  } else {
    fmt::print("  container_id:  {}\n", bundle->container_id);
  }
  fmt::print("  identity file: {}\n", path.native());
  return {};
}

}  // namespace

Command whoami_command() {
  return Command{
      .name = "whoami",
      .short_help = "Show the currently saved CLI identity (without leaking the VKR key).",
      .long_help = "Show the currently saved CLI identity (without leaking the VKR key).\n\n"
                   "Prints the scope, the key's prefix, its label and its expiry; with --verbose also the\n"
                   "gateway domain and the container id.",
      .flags = {toggle_flag("verbose", "include routing details (domain + container id)", 'v')},
      .args = ArgRule::any(),
      .run = run_whoami,
  };
}

}  // namespace tool::cmd
