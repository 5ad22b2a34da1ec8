// Reads arbitrary bytes both as a pasted login bundle and as the identity file's object.
// Besides never crashing or throwing: an accepted bundle passes validation, its identity
// file reads back to the same bundle, and encoding that file as a bundle text decodes to
// the same bundle again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "cli/identity/bundle.h"

namespace {

using tool::identity::Bundle;

void check_round_trips(const Bundle& bundle) {
  if (!tool::identity::validate(bundle)) std::abort();
  const std::string file = tool::identity::identity_json(bundle);
  const auto reread = base::json::read_text<Bundle>(file);
  if (!reread || tool::identity::identity_json(*reread) != file) std::abort();

  const std::string text = std::string(tool::identity::kBundlePrefix) + base::base64::encode_url(file);
  const auto decoded = tool::identity::decode_bundle(text);
  if (!decoded || tool::identity::identity_json(*decoded) != file) std::abort();
  (void)tool::identity::mask_key(bundle.vkr_key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto bundle = tool::identity::decode_bundle(text)) check_round_trips(*bundle);
  if (const auto stored = base::json::read_text<Bundle>(text); stored && tool::identity::validate(*stored)) {
    check_round_trips(*stored);
  }
  return 0;
}
