/*
 * Tells from the first bytes of a file whether it is an ELF executable for this build's processor.
 * The magic bytes are judged first, then the header fields, and each refusal names what was found.
 */
#include "cli/update/native_binary.h"

#include <fmt/format.h>

#include "cli/update/release_platform.h"

namespace tool::update {

namespace {

constexpr std::size_t kElfHeaderBytes = 64;
constexpr unsigned char kElfClass64 = 2;
constexpr unsigned char kElfLittleEndian = 1;
// The ELF machine of the processor this build runs on.
#if defined(__aarch64__)
constexpr unsigned kOwnMachine = 0xB7;
#else
constexpr unsigned kOwnMachine = 0x3E;
#endif

unsigned char byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Executables of other platforms, by their leading bytes.
std::string_view foreign_format(std::string_view bytes) {
  if (bytes.starts_with("MZ")) return "a Windows (PE) executable";
  if (bytes.starts_with("\xCA\xFE\xBA")) return "a universal Mach-O executable";
  for (std::string_view magic : {"\xCF\xFA\xED\xFE", "\xCE\xFA\xED\xFE", "\xFE\xED\xFA\xCE", "\xFE\xED\xFA\xCF"}) {
    if (bytes.starts_with(magic)) return "a Mach-O executable";
  }
  return {};
}

}  // namespace

std::expected<void, std::string> check_native_binary(std::string_view bytes) {
  // The message for unknown magic prints bytes 0 to 3, so four must be there.
  if (bytes.size() < 4) return std::unexpected(std::string("too small"));
  // The literal is split because E and F are hex digits and would otherwise be read as part of the
  // \x7F escape.
  if (!bytes.starts_with("\x7F" "ELF")) {
    if (const auto format = foreign_format(bytes); !format.empty()) {
      return std::unexpected(fmt::format("{}, not one for {}/{}", format, kOs, kArch));
    }
    return std::unexpected(fmt::format("unknown magic bytes {:x} {:x} {:x} {:x}", byte_at(bytes, 0), byte_at(bytes, 1),
                                       byte_at(bytes, 2), byte_at(bytes, 3)));
  }
  // Guarantees that the reads below, up to offset 19, stay inside the bytes.
  if (bytes.size() < kElfHeaderBytes) return std::unexpected(std::string("truncated ELF header"));
  // A 16-bit field with the low byte first: 3E 00 reads as 0x3E.
  const unsigned machine = byte_at(bytes, 18) | (byte_at(bytes, 19) << 8);
  if (byte_at(bytes, 4) != kElfClass64 || byte_at(bytes, 5) != kElfLittleEndian || machine != kOwnMachine) {
    return std::unexpected(fmt::format("an ELF file for another machine (class {}, data {}, machine {:#x}), not {}/{}",
                                       byte_at(bytes, 4), byte_at(bytes, 5), machine, kOs, kArch));
  }
  return {};
}

}  // namespace tool::update
