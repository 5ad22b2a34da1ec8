// The YAML the policy files are written in, read with the same library the tool reads
// them with, as far as the application takes them: block mappings and sequences, flow
// sequences of scalars, plain, quoted and literal scalars, comments. What lies outside
// that (anchors, aliases, tags, flow mappings with members, folded scalars, several
// documents, deep nesting) is refused with a message rather than guessed at: a file the
// application cannot read is never rewritten by it. The writer is the application's own,
// so the files it writes keep their form.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app::policy::yaml {

struct Node {
  enum class Kind { null, scalar, sequence, mapping };
  Kind kind = Kind::null;
  std::string text;  // a scalar's value
  bool plain = false;  // written unquoted: only then can it be a boolean or a number
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;  // in file order; repeated keys kept

  // Out of line: with the implicit one, clang cannot finish the type (the member pair
  // needs Node complete to learn whether Node is default-constructible).
  Node();

  // A plain "true"/"false" (any letter case of the YAML words).
  std::optional<bool> boolean() const;
};

// One document; an empty text (or only comments) is a null node. The message names the
// line.
std::expected<Node, std::string> parse(std::string_view text);

// A scalar as it may stand after "- " or "key: " at `indent` columns: plain where that
// reads back as the same text, single-quoted where plain would read as a boolean, number
// or null, a literal block for text with line breaks, double-quoted otherwise.
std::string scalar(std::string_view text, std::size_t indent);

}  // namespace app::policy::yaml
