/*
 * Takes the kernel's release from uname() and the distribution's name from an os-release file, and
 * joins them into one text. Only a failing uname() makes os_version() answer nothing; an
 * unreadable or nameless file just leaves the text empty. describe() accepts the optional as it
 * comes, so a failed read becomes an empty string.
 */
#include "platform/host/os_version.h"

#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <string_view>

#include <fmt/format.h>

#include "base/utf8.h"

namespace platform::host {
namespace {

// Reads up to three dot-separated numbers; missing ones stay 0.
void read_numbers(std::string_view release, OsVersion& version) {
  int* parts[] = {&version.major, &version.minor, &version.patch};
  const char* at = release.data();
  const char* end = release.data() + release.size();
  for (int* part : parts) {
    const auto [next, error] = std::from_chars(at, end, *part);
    // A part that does not parse keeps its 0, and the end is tested before *next is read.
    // "6.8-rc1" gives 6 and 8, stops at the dash and leaves the patch at 0.
    if (error != std::errc() || next == end || *next != '.') return;
    at = next + 1;
  }
}

// The PRETTY_NAME value, its quotes taken off; empty when absent.
std::string pretty_name(const std::filesystem::path& os_release) {
  std::ifstream in(os_release);
  std::string line;
  constexpr std::string_view kKey = "PRETTY_NAME=";
  while (std::getline(in, line)) {
    if (!line.starts_with(kKey)) continue;
    std::string_view value = std::string_view(line).substr(kKey.size());
    // The size test keeps a lone quote from passing as both its own opening and closing one. Only
    // a matching outer pair is removed; escapes inside stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return base::utf8::decode_lossy(value);
  }
  return {};
}

}  // namespace

std::optional<OsVersion> os_version(const std::filesystem::path& os_release) {
  utsname names{};
  if (::uname(&names) != 0) return std::nullopt;
  OsVersion version;
  read_numbers(names.release, version);
  version.text = pretty_name(os_release);
  return version;
}

std::string describe(const std::optional<OsVersion>& version) {
  if (!version) return {};
  const std::string numbers = fmt::format("{}.{}.{}", version->major, version->minor, version->patch);
  return version->text.empty() ? numbers : fmt::format("{} ({})", numbers, version->text);
}

}  // namespace platform::host
