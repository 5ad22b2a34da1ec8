// Reads arbitrary bytes with the application's policy-file YAML reader. Besides never crashing: every
// scalar it reads is written by the scalar writer in the places the application writes
// scalars and reads back as the same text, and policy lists that read are written back
// and reread to the same lists, by the application and by the tool (which reads the same
// files with its own reader).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/policy/policy_file.h"
#include "app/policy/policy_yaml.h"
#include "cli/shell/policy_yaml.h"

namespace {

namespace yaml = app::policy::yaml;
using Kind = yaml::Node::Kind;

// The scalar a chain of one-entry sequences and mappings leads to.
const yaml::Node* only_scalar(const yaml::Node& document) {
  const yaml::Node* node = &document;
  while (node->kind != Kind::scalar) {
    if (node->kind == Kind::sequence && node->items.size() == 1) {
      node = &node->items[0];
    } else if (node->kind == Kind::mapping && node->members.size() == 1) {
      node = &node->members[0].second;
    } else {
      return nullptr;
    }
  }
  return node;
}

void check_scalar_rereads(const std::string& text) {
  for (const std::string& written : {"- " + yaml::scalar(text, 0) + "\n", "- id: " + yaml::scalar(text, 2) + "\n"}) {
    const auto reread = yaml::parse(written);
    if (!reread) std::abort();
    const yaml::Node* scalar = only_scalar(*reread);
    if (scalar == nullptr || scalar->text != text || scalar->boolean()) std::abort();
  }
}

void check_scalars(const yaml::Node& node) {
  if (node.kind == Kind::scalar) check_scalar_rereads(node.text);
  for (const auto& item : node.items) check_scalars(item);
  for (const auto& [key, value] : node.members) check_scalars(value);
}

void check_lists(const yaml::Node& document, std::span<const std::string_view> keys) {
  const auto lists = app::policy::text_lists(document, keys);
  if (!lists) return;
  std::vector<app::policy::NamedList> named;
  for (std::size_t k = 0; k < keys.size(); ++k) named.emplace_back(keys[k], &(*lists)[k]);
  const std::string written = app::policy::format_text_lists(named);

  const auto reread = yaml::parse(written);
  if (!reread) std::abort();
  const auto app_lists = app::policy::text_lists(*reread, keys);
  if (!app_lists || *app_lists != *lists) std::abort();
  const auto tool_lists = tool::shell::parse_text_lists(written, keys);
  if (!tool_lists || *tool_lists != *lists) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto document = yaml::parse(text);
  if (!document) return 0;
  check_scalars(*document);
  static constexpr std::array<std::string_view, 2> kExecKeys{"allow", "deny"};
  static constexpr std::array<std::string_view, 2> kFileKeys{"read_allow", "write_allow"};
  check_lists(*document, kExecKeys);
  check_lists(*document, kFileKeys);
  return 0;
}
