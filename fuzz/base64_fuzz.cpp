// Encoding round-trips in both alphabets; strict decoding of arbitrary text never
// crashes, and whatever it accepts is the one canonical spelling of its bytes.
#include "base/base64.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using base::base64::Alphabet;
using base::base64::Padding;

void check_canonical(std::string_view text, Alphabet alphabet, Padding padding) {
  const auto decoded = base::base64::decode(text, alphabet, padding);
  if (!decoded) return;
  // In text the decoder accepted, '=' can only be padding.
  const bool padded = text.find('=') != std::string_view::npos;
  if (padded && padding == Padding::forbidden) std::abort();
  std::string canonical = alphabet == Alphabet::url ? base::base64::encode_url(*decoded, true)
                                                    : base::base64::encode(*decoded);
  // Both encoders above pad, so the padding comes off when the text had none: "TWE" decodes to
  // "Ma", which encodes to "TWE=" and is cut to "TWE". "TWF" differs only in unused bits; were it
  // accepted as "Ma", the comparison would abort. For empty bytes npos + 1 wraps to 0, and nothing
  // is erased.
  if (!padded) canonical.erase(canonical.find_last_not_of('=') + 1);
  if (canonical != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A refused decode is an empty optional, which equals no text, so it aborts too.
  if (base::base64::decode(base::base64::encode(bytes)) != bytes) std::abort();
  if (base::base64::decode_url(base::base64::encode_url(bytes)) != bytes) std::abort();
  if (base::base64::decode_url(base::base64::encode_url(bytes, true)) != bytes) std::abort();

  for (const auto padding : {Padding::required, Padding::forbidden, Padding::optional}) {
    check_canonical(bytes, Alphabet::standard, padding);
    check_canonical(bytes, Alphabet::url, padding);
  }
  return 0;
}
