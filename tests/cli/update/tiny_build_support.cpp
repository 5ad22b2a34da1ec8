#include "cli/update/tiny_build.h"

#include <cstdint>

namespace tool::testing {

namespace {

constexpr std::uint64_t kBase = 0x400000;
constexpr std::uint64_t kHeaders = 64 + 56;  // ELF header, one program header

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string tiny_build(std::string_view output, int status) {
  // write(1, message, length); exit(status)
  // (Built with put(): the instructions hold zero bytes a string literal would cut at.)
  std::string code;
  put(code, 0xB8, 1);  // mov eax, 1
  put(code, 1, 4);
  put(code, 0xBF, 1);  // mov edi, 1
  put(code, 1, 4);
  put(code, 0x358D48, 3);  // lea rsi, [rip + disp]: the message after the code
  put(code, 0, 4);         // disp, set below
  put(code, 0xBA, 1);      // mov edx, length
  put(code, output.size(), 4);
  put(code, 0x050F, 2);  // syscall
  put(code, 0xB8, 1);    // mov eax, 60
  put(code, 60, 4);
  put(code, 0xBF, 1);  // mov edi, status
  put(code, static_cast<std::uint32_t>(status), 4);
  put(code, 0x050F, 2);  // syscall
  // The displacement counts from the lea's end (offset 17) to the message.
  std::string disp;
  put(disp, code.size() - 17, 4);
  code.replace(13, 4, disp);
  const std::uint64_t total = kHeaders + code.size() + output.size();

  std::string elf("\x7F" "ELF\x02\x01\x01", 7);
  elf.append(9, '\0');
  put(elf, 2, 2);                 // executable
  put(elf, 0x3E, 2);              // x86-64
  put(elf, 1, 4);                 // version
  put(elf, kBase + kHeaders, 8);  // entry
  put(elf, 64, 8);                // program headers at
  put(elf, 0, 8);                 // no section headers
  put(elf, 0, 4);                 // flags
  put(elf, 64, 2);                // header size
  put(elf, 56, 2);                // program header size
  put(elf, 1, 2);                 // one program header
  put(elf, 64, 2);
  put(elf, 0, 2);
  put(elf, 0, 2);
  put(elf, 1, 4);                 // loadable
  put(elf, 5, 4);                 // read + execute
  put(elf, 0, 8);                 // from the file's start
  put(elf, kBase, 8);
  put(elf, kBase, 8);
  put(elf, total, 8);
  put(elf, total, 8);
  put(elf, 0x1000, 8);
  return elf + code + std::string(output);
}

}  // namespace tool::testing
