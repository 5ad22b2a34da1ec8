// Whether downloaded bytes are an executable this machine runs: a 64-bit little-endian
// ELF file for x86-64. Executables of other systems and machines are refused by name,
// so a feed serving the wrong asset is told apart from one serving a web page.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tool::update {

std::expected<void, std::string> check_native_binary(std::string_view bytes);

}  // namespace tool::update
