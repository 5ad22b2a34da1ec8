// Aligned columns for the tool's tables: each column as wide as its widest cell (in
// characters), at least two spaces between columns, no padding after the last.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tool::cmd {

class TextTable {
 public:
  void add_row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  std::string render() const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace tool::cmd
