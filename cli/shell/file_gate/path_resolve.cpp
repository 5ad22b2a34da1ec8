/*
 * Turns path text into absolute, link-free paths in stages: expansion of the home folder and
 * variables, cleaning, then link resolution. Expansion, clean and the small helpers at the end
 * work on text alone, while real_path asks the file system and backs both resolve_links and
 * absolute_physical. The helpers that compare or join paths expect clean, absolute input.
 */
#include "cli/shell/file_gate/path_resolve.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tool::shell {

namespace {

// Gives nothing on any failure, be it a missing component, a link loop or a folder that may not be
// searched. With a null buffer realpath allocates the result, which the caller must free.
std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Tries the whole path, then ever shorter prefixes until one resolves, and joins the rest back on.
// With /home/u/link leading to /data and no "new" in it, /home/u/link/new/a.txt becomes
// /data/new/a.txt.
std::string resolve_once(const std::string& path) {
  if (auto whole = real_path(path)) return *whole;
  std::string prefix = path;
  std::string tail;
  while (true) {
    const auto slash = prefix.rfind('/');
    if (slash == std::string::npos || prefix == "/") return path;
    tail = prefix.substr(slash + 1) + (tail.empty() ? "" : "/" + tail);
    prefix = slash == 0 ? "/" : prefix.substr(0, slash);
    // When the prefix resolves to "/", the join starts with two slashes, which clean folds into
    // one.
    if (auto real = real_path(prefix)) return clean(*real + "/" + tail);
  }
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::string expand_home(std::string_view text, const std::optional<std::string>& home) {
  if (home && text == "~") return *home;
  if (home && text.starts_with("~/")) return *home + std::string(text.substr(1));
  return std::string(text);
}

std::string expand_user_entry(std::string_view text, const std::optional<std::string>& home, const EnvLookup& env) {
  // Returns before the loop, so a "$" in the rest of a home path stays literal.
  if (home && (text == "~" || text.starts_with("~/"))) return expand_home(text, home);
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '$') {
      out += text[at++];
      continue;
    }
    std::size_t name_start = at + 1;
    std::size_t name_end = name_start;
    bool braced = false;
    if (name_start < text.size() && text[name_start] == '{') {
      braced = true;
      ++name_start;
      name_end = text.find('}', name_start);
      if (name_end == std::string_view::npos) {
        out += text.substr(at);
        break;
      }
    } else {
      while (name_end < text.size() && is_name_char(text[name_end])) ++name_end;
    }
    // A "$" without a name is kept as text; "${}" also lands here and comes out unchanged.
    if (name_end == name_start) {
      out += '$';
      ++at;
      continue;
    }
    // The value goes straight to the output and is not scanned again, so a "$" inside it stays
    // literal.
    out += env(std::string(text.substr(name_start, name_end - name_start))).value_or("");
    at = name_end + (braced ? 1 : 0);
  }
  return out;
}

// Works on text only: ".." drops the name before it even if that name is a link, and is ignored at
// the root. "/a/./b/../c/" gives "/a/c".
std::string clean(std::string_view absolute_path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at < absolute_path.size()) {
    const auto next = std::min(absolute_path.find('/', at), absolute_path.size());
    const std::string_view part = absolute_path.substr(at, next - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = next + 1;
  }
  std::string out;
  for (const auto part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::expected<std::string, std::string> absolute_clean(std::string_view path) {
  if (path.starts_with('/')) return clean(path);
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::unexpected(std::string("getwd: ") + std::strerror(errno));
  return clean(std::string(cwd.get()) + "/" + std::string(path));
}

// With /home/u/link leading to /data/in, "/home/u/link/../x" gives "/data/x", where clean would
// give "/home/u/x".
std::expected<std::string, std::string> absolute_physical(std::string_view path) {
  std::string current;  // "" stands for the root while walking
  if (!path.starts_with('/')) {
    auto working = absolute_clean(".");
    if (!working) return working;
    if (*working != "/") current = std::move(*working);
  }
  std::size_t at = 0;
  // The position may equal the length, where substr still gives an empty part, which is skipped.
  while (at <= path.size()) {
    const auto next = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, next - at);
    at = next + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      current += '/';
      current += part;
      continue;
    }
    // If the folder so far cannot be resolved, it stays as written and ".." just drops its last
    // name.
    if (auto real = real_path(current.empty() ? "/" : current)) current = *real == "/" ? std::string() : *real;
    // At the root rfind finds nothing; without the clamp to the size, erase would throw.
    current.erase(std::min(current.rfind('/'), current.size()));
  }
  return current.empty() ? "/" : current;
}

std::string resolve_links(const std::string& absolute_path) {
  std::string current = absolute_path;
  // Stops at the first round that changes nothing. The bound ends the loop even if links keep
  // changing meanwhile; the last result is then returned.
  for (int round = 0; round < 16; ++round) {
    std::string next = resolve_once(current);
    if (next == current) return next;
    current = std::move(next);
  }
  return current;
}

bool is_within(std::string_view path, std::string_view folder) {
  // Without this, an empty folder would contain every absolute path, as the slash test below would
  // look at the path's first character.
  if (folder.empty()) return false;
  if (folder == "/") return path.starts_with('/');
  // The slash after the prefix keeps "/home/u/.sshx" from counting as inside "/home/u/.ssh".
  return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

std::string child_path(std::string_view folder, std::string_view name) {
  // The root adds nothing of its own, so "etc" in "/" gives "/etc" and not "//etc".
  std::string path(folder == "/" ? std::string_view() : folder);
  path += '/';
  path += name;
  return path;
}

// The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    const auto next = std::min(path.find('/', at), path.size());
    if (next > at) parts.push_back(path.substr(at, next - at));
    at = next + 1;
  }
  return parts;
}

}  // namespace tool::shell
