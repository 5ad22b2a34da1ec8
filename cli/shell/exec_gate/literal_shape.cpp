#include "cli/shell/exec_gate/literal_shape.h"

#include <array>

namespace tool::shell {

namespace {

// Printable ASCII that stands for itself wherever it is in a pattern: not one
// of the engine's operators, escapes or brackets (`{` only sometimes is one, so
// it is left out).
bool stands_for_itself(char c) {
  return c >= ' ' && c <= '~' && std::string_view("\\.+*?()|[]{}^$").find(c) == std::string_view::npos;
}

}  // namespace

std::optional<LiteralShape> LiteralShape::of(std::string_view body) {
  if (!body.starts_with('^')) return std::nullopt;
  std::size_t end = 1;
  while (end < body.size() && stands_for_itself(body[end])) ++end;
  const std::string_view literal = body.substr(1, end - 1);
  const std::string_view rest = body.substr(end);
  if (rest.empty()) return LiteralShape(std::string(literal), End::anything);
  if (rest == "$") return LiteralShape(std::string(literal), End::text_end);
  constexpr std::array<std::string_view, 4> kSpaceOrEnd{"( |$)", "(?: |$)", "($| )", "(?:$| )"};
  for (const std::string_view ending : kSpaceOrEnd) {
    if (rest == ending) return LiteralShape(std::string(literal), End::space_or_text_end);
  }
  return std::nullopt;
}

}  // namespace tool::shell
