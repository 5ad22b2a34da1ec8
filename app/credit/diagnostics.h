// The credit clients' plain diagnostics on standard error ("[credit] …"), apart from the
// structured log. A line is written whole, on one line: control characters in it (a reply
// body's line breaks, say) are escaped, and every secret of the request (the bearer token,
// a gift code) is blotted out wherever it shows, an echoing error body included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace app::credit {

inline constexpr std::string_view kRedacted = "[redacted]";

// How much of a server error's body its record and its line show.
inline constexpr std::size_t kServerExcerptChars = 512;

// The characters of a body to read so that its excerpt can be redacted first: a secret
// that begins inside the excerpt and crosses its end is then still seen whole.
std::size_t excerpt_source_chars(std::span<const std::string_view> secrets);

// The first kServerExcerptChars characters of `kept` (what the transport kept of a
// server error's body, up to excerpt_source_chars) once every secret is replaced. Where
// the transport's cut may have gone through a secret, nothing from where its remnant
// could begin is shown: redacting earlier copies would otherwise pull it under the limit.
std::string server_excerpt(std::string_view kept, std::span<const std::string_view> secrets);

// `text` as one line: secrets replaced, CR/LF/TAB as \r \n \t, other controls as \xNN.
std::string one_line(std::string_view text, std::span<const std::string_view> secrets);

// A URL or path as quoted in an error text or a line: whole up to 256 bytes, else its
// first 256 bytes (never cutting a character) and "… (N bytes)". The page can make an id
// a mebibyte long; its error and log line need not be.
std::string url_excerpt(std::string_view url);

// Writes "[credit] " + one_line(text) and a line feed to standard error in one write.
void write_credit_line(std::string_view text, std::span<const std::string_view> secrets);

// "500 Internal Server Error"; "599 <unknown status code>" for a code without a phrase.
std::string status_with_phrase(std::uint16_t status);

}  // namespace app::credit
