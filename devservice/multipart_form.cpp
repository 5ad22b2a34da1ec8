/*
 * Splits a multipart/form-data body into its parts. read_form takes the boundary from the
 * Content-Type value and walks the body from one delimiter to the next, handing each stretch
 * between them to read_part, which separates headers from content. The first malformed part or
 * boundary line fails the whole form, so a caller never gets a partial list. Contents are views,
 * so the body must outlive the returned parts.
 */
#include "devservice/multipart_form.h"

#include <algorithm>
#include <cctype>

namespace devservice {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for bytes above 127.
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The parameters of a header value after its first ";": key=token or key="quoted".
std::vector<std::pair<std::string, std::string>> parameters(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = value.find(';');
  while (at != std::string_view::npos && at < value.size()) {
    ++at;
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    const std::size_t equals = value.find('=', at);
    if (equals == std::string_view::npos) break;
    std::string key(trim(value.substr(at, equals - at)));
    // Keys are lowered here, so parameter() must be asked for lower-case names.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string text;
    at = equals + 1;
    if (at < value.size() && value[at] == '"') {
      // Inside quotes a ";" is plain text and a backslash keeps the character after it: "a\"b;c"
      // reads as a"b;c.
      for (++at; at < value.size() && value[at] != '"'; ++at) {
        if (value[at] == '\\' && at + 1 < value.size()) ++at;
        text += value[at];
      }
      // Whatever stands between the closing quote and the next ";" is skipped; npos ends the outer
      // loop.
      at = value.find(';', at);
    } else {
      const std::size_t end = value.find(';', at);
      text = trim(value.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
      at = end;
    }
    out.emplace_back(std::move(key), std::move(text));
  }
  return out;
}

std::optional<std::string> parameter(std::string_view value, std::string_view key) {
  // The first parameter of that name wins if it is repeated.
  for (auto& [name, text] : parameters(value)) {
    if (name == key) return text;
  }
  return std::nullopt;
}

std::expected<FormPart, std::string> read_part(std::string_view part) {
  const std::size_t head_end = part.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return std::unexpected(std::string("a part has no header end"));
  FormPart out;
  std::string_view head = part.substr(0, head_end);
  while (!head.empty()) {
    const std::size_t eol = head.find("\r\n");
    const std::string_view line = head.substr(0, eol);
    head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::unexpected(std::string("a part header has no colon"));
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (iequals(name, "Content-Disposition")) {
      // A part without a name gets an empty one and is not refused, while a missing filename stays
      // nullopt, so a plain field can be told from a file sent with an empty name.
      out.name = parameter(value, "name").value_or("");
      out.file_name = parameter(value, "filename");
    } else if (iequals(name, "Content-Type")) {
      out.content_type = value;
    }
  }
  // Skips the four bytes of the blank line; the content may be empty and is not copied.
  out.content = part.substr(head_end + 4);
  return out;
}

}  // namespace

std::expected<std::vector<FormPart>, std::string> read_form(std::string_view content_type, std::string_view body) {
  if (!iequals(trim(content_type.substr(0, content_type.find(';'))), "multipart/form-data")) {
    return std::unexpected(std::string("not multipart/form-data"));
  }
  const auto boundary = parameter(content_type, "boundary");
  if (!boundary || boundary->empty()) return std::unexpected(std::string("no boundary"));
  const std::string first = "--" + *boundary + "\r\n";
  // The line break before a boundary belongs to the delimiter, so it is not part of the content.
  // The first boundary has none before it, hence the separate `first`; a body with text ahead of
  // that boundary is refused.
  const std::string delimiter = "\r\n--" + *boundary;
  if (!body.starts_with(first)) return std::unexpected(std::string("the body does not open with the boundary"));
  std::vector<FormPart> parts;
  std::size_t at = first.size();
  for (;;) {
    const std::size_t end = body.find(delimiter, at);
    if (end == std::string_view::npos) return std::unexpected(std::string("the body has no closing boundary"));
    auto part = read_part(body.substr(at, end - at));
    if (!part) return std::unexpected(part.error());
    parts.push_back(std::move(*part));
    at = end + delimiter.size();
    // Two dashes mark the closing boundary, and anything after them is ignored. A line break means
    // another part follows; other text, as when the boundary is "B" and the line reads "--Bx", is
    // an error.
    if (body.substr(at).starts_with("--")) return parts;
    if (!body.substr(at).starts_with("\r\n")) return std::unexpected(std::string("a boundary line goes on"));
    at += 2;
  }
}

}  // namespace devservice
