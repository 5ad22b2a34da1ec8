/*
 * Lays out rows of text in two passes: the first finds the widest cell of each column, the second
 * pads the cells to it.
 */
#include "cli/cmd/text_table.h"

#include <algorithm>

namespace tool::cmd {

namespace {

// Characters, not bytes: "—" and "…" are one column each.
std::size_t width_of(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the three bytes of "—"
  // count as one.
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

std::string TextTable::render() const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    // Rows may differ in length; the longest sets the number of columns.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width_of(row[i]));
  }
  std::string out;
  for (const auto& row : rows_) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // In a column of width 5, "ab" gets 5 - 2 + 2 = 5 spaces. The width is the column's maximum,
      // so the subtraction cannot wrap.
      if (i + 1 < row.size()) line.append(widths[i] - width_of(row[i]) + 2, ' ');
    }
    while (line.ends_with(' ')) line.pop_back();
    out += line + '\n';
  }
  return out;
}

}  // namespace tool::cmd
