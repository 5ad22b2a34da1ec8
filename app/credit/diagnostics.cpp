/*
 * Prepares text for the credit clients' error records and their lines on standard error. A server
 * error's body passes two stages: excerpt_source_chars says how far the transport should read,
 * then server_excerpt redacts and shortens what came back. Both stages need the same secrets,
 * since the second judges from their longest length whether the body was cut. A line is redacted
 * and escaped by one_line on its way out through write_credit_line.
 */
#include "app/credit/diagnostics.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "base/http_text.h"
#include "base/utf8.h"

namespace app::credit {

namespace {

std::string redacted(std::string_view text, std::span<const std::string_view> secrets) {
  std::string blotted(text);
  for (const std::string_view secret : secrets) {
    // An empty secret is found at every position and each replacement lengthens the text, so the
    // loop would never end.
    if (secret.empty()) continue;
    // The search resumes behind the marker: a secret such as "red" also occurs inside "[redacted]"
    // and would be replaced there without end.
    for (auto at = blotted.find(secret); at != std::string::npos; at = blotted.find(secret, at + kRedacted.size())) {
      blotted.replace(at, secret.size(), kRedacted);
    }
  }
  return blotted;
}

}  // namespace

std::size_t excerpt_source_chars(std::span<const std::string_view> secrets) {
  std::size_t longest = 0;
  for (const std::string_view secret : secrets) longest = std::max(longest, secret.size());
  return kServerExcerptChars + longest;
}

std::string server_excerpt(std::string_view kept, std::span<const std::string_view> secrets) {
  const std::size_t source_chars = excerpt_source_chars(secrets);
  const std::size_t longest = source_chars - kServerExcerptChars;
  // Where the transport cut the body, the remnant of a secret it cut through begins within
  // that secret's length of the end: nothing from there on is shown but whole copies.
  const bool cut = longest > 1 && base::utf8::count_chars(kept) >= source_chars;
  // With a 40-byte token and 552 ASCII characters kept, at most 39 bytes of a cut token can
  // remain, so plain copying ends at 552 - 39 = 513.
  const std::size_t shown_until = cut ? kept.size() - std::min(kept.size(), longest - 1) : kept.size();
  std::string out;
  for (std::size_t at = 0; at < kept.size();) {
    const auto whole = std::ranges::find_if(secrets, [&](std::string_view secret) {
      return !secret.empty() && kept.substr(at).starts_with(secret);
    });
    if (whole != secrets.end()) {
      out += kRedacted;
      at += whole->size();
    } else if (at >= shown_until) {
      break;
    } else {
      out += kept[at++];
    }
  }
  // Shortened last, so the limit counts the markers and not the secrets they replace.
  return std::string(base::utf8::truncate_chars(out, kServerExcerptChars));
}

std::string one_line(std::string_view text, std::span<const std::string_view> secrets) {
  // Redaction comes before escaping: a secret holding a control character would no longer match
  // once escaped.
  const std::string blotted = redacted(text, secrets);
  std::string out;
  out.reserve(blotted.size());
  for (const char c : blotted) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      // Bytes from 0x80 up also land here, so UTF-8 text passes unchanged.
      out += c;
    }
  }
  return out;
}

std::string url_excerpt(std::string_view url) {
  constexpr std::size_t kShown = 256;
  if (url.size() <= kShown) return std::string(url);
  // If a three-byte character starts at byte 255, byte 256 continues it and the cut steps back to
  // 255.
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(url[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return fmt::format("{}… ({} bytes)", url.substr(0, cut), url.size());
}

void write_credit_line(std::string_view text, std::span<const std::string_view> secrets) {
  const std::string line = "[credit] " + one_line(text, secrets) + "\n";
  // One call: stdio locks the stream for it, so lines of concurrent calls never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string status_with_phrase(std::uint16_t status) {
  const std::string_view phrase = base::http::reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

}  // namespace app::credit
