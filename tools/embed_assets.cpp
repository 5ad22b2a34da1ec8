// embed_assets: turns a folder of front-end files into a C++ source holding them as
// Brotli streams in a minimal perfect-hash table (see app/context/asset_table.h).
//
//   embed_assets FOLDER OUTPUT.cpp NAMESPACE::FUNCTION [--require /PATH]...
//
// The generated FUNCTION returns `const app::context::AssetTable&`. Each --require names
// a key that must be in the folder (the build refuses a front end without its page).
// The output is replaced atomically, so a failed run leaves the previous one intact.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/context/asset_table.h"
#include "base/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using app::context::bucket_of;
using app::context::slot_of;

struct Options {
  fs::path folder;
  fs::path output;
  std::string name_space;
  std::string function;
  std::vector<std::string> required;
};

struct File {
  std::string key;  // "/assets/index.js"
  std::string compressed;
  std::size_t size = 0;
};

struct Layout {
  std::vector<std::uint32_t> displacements;
  std::vector<std::size_t> slot_file;  // file index per slot
};

using Error = std::string;

std::expected<Options, Error> parse_options(int argc, char** argv) {
  if (argc < 4) return std::unexpected("usage: embed_assets FOLDER OUTPUT.cpp NAMESPACE::FUNCTION [--require /PATH]...");
  Options options{argv[1], argv[2], {}, {}, {}};
  const std::string_view qualified = argv[3];
  const auto split = qualified.rfind("::");
  if (split == std::string_view::npos || split == 0 || split + 2 == qualified.size()) {
    return std::unexpected(fmt::format("`{}` is not NAMESPACE::FUNCTION", qualified));
  }
  options.name_space = qualified.substr(0, split);
  options.function = qualified.substr(split + 2);
  for (int i = 4; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--require" || i + 1 == argc) {
      return std::unexpected(fmt::format("unexpected argument `{}`", argv[i]));
    }
    options.required.emplace_back(argv[++i]);
  }
  return options;
}

std::expected<std::string, Error> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::unexpected(fmt::format("cannot read {}", path.string()));
  return bytes;
}

std::expected<std::string, Error> compress(std::string_view bytes, const std::string& key) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 64;  // only for inputs too large to bound; the encoder still checks
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::unexpected(fmt::format("cannot compress {}", key));
  }
  out.resize(size);
  return out;
}

std::expected<std::vector<File>, Error> collect(const Options& options) {
  std::error_code ec;
  if (!fs::is_directory(options.folder, ec)) {
    return std::unexpected(fmt::format("{} is not a folder (was the front end built?)", options.folder.string()));
  }
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator it(options.folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) paths.push_back(it->path());
  }
  if (ec) return std::unexpected(fmt::format("cannot list {}: {}", options.folder.string(), ec.message()));
  std::ranges::sort(paths);

  std::vector<File> files;
  for (const auto& path : paths) {
    File file{"/" + path.lexically_relative(options.folder).generic_string(), {}, 0};
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto compressed = compress(*bytes, file.key);
    if (!compressed) return std::unexpected(compressed.error());
    file.size = bytes->size();
    file.compressed = std::move(*compressed);
    files.push_back(std::move(file));
  }
  for (const auto& key : options.required) {
    if (std::ranges::none_of(files, [&](const File& f) { return f.key == key; })) {
      return std::unexpected(fmt::format("{} has no {}", options.folder.string(), key));
    }
  }
  return files;
}

// Biggest buckets first, each with the smallest displacement that puts all its keys into
// free slots of their own. With one slot per key and about two keys per bucket the
// search is short; the bound only guards against a hash that cannot separate two keys.
std::expected<Layout, Error> place(const std::vector<File>& files) {
  const std::size_t n = files.size();
  const std::size_t bucket_count = std::max<std::size_t>(1, (n + 1) / 2);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[bucket_of(files[i].key, bucket_count)].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, std::greater{}, [&](std::size_t b) { return buckets[b].size(); });

  constexpr std::uint32_t kMaxDisplacement = 1U << 24;
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  Layout layout{std::vector<std::uint32_t>(bucket_count, 1), std::vector<std::size_t>(n, kFree)};
  std::vector<std::size_t> taken;
  for (const std::size_t b : order) {
    if (buckets[b].empty()) break;
    bool placed = false;
    for (std::uint32_t d = 1; d < kMaxDisplacement && !placed; ++d) {
      taken.clear();
      placed = std::ranges::all_of(buckets[b], [&](std::size_t file) {
        const std::size_t slot = slot_of(files[file].key, d, n);
        if (layout.slot_file[slot] != kFree || std::ranges::find(taken, slot) != taken.end()) return false;
        taken.push_back(slot);
        return true;
      });
      if (placed) {
        layout.displacements[b] = d;
        for (std::size_t k = 0; k < taken.size(); ++k) layout.slot_file[taken[k]] = buckets[b][k];
      }
    }
    if (!placed) return std::unexpected(fmt::format("no displacement separates the keys of bucket {}", b));
  }
  return layout;
}

// A C++ string literal for any bytes: printable ASCII as it is, everything else as a
// three-digit octal escape (which can never swallow the character after it).
void append_literal(std::string& out, std::string_view bytes) {
  constexpr std::size_t kLine = 96;
  out += '"';
  std::size_t line = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += c;
      ++line;
    } else {
      out += fmt::format("\\{:03o}", byte);
      line += 4;
    }
    if (line >= kLine) {
      out += "\"\n    \"";
      line = 0;
    }
  }
  out += '"';
}

// A file name for a comment: nothing that could end the comment or splice lines.
std::string comment_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '\\') c = '?';
  }
  return out;
}

std::string generate(const Options& options, const std::vector<File>& files, const Layout& layout) {
  std::string out = fmt::format(
      "// Generated by embed_assets from {} files; do not edit.\n"
      "#include <array>\n#include <cstdint>\n\n#include \"app/context/asset_table.h\"\n\nnamespace {{\n\n",
      files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += fmt::format("// {} ({} bytes)\nconstexpr char kFile{}[] =\n    ", comment_text(files[i].key), files[i].size, i);
    append_literal(out, files[i].compressed);
    out += ";\n\n";
  }
  out += fmt::format("constexpr std::array<app::context::AssetEntry, {}> kSlots{{{{\n", files.size());
  for (const std::size_t file : layout.slot_file) {
    out += "    {";
    append_literal(out, files[file].key);
    out += fmt::format(", {{kFile{0}, sizeof(kFile{0}) - 1}}, {1}}},\n", file, files[file].size);
  }
  out += fmt::format("}}}};\n\nconstexpr std::array<std::uint32_t, {}> kDisplacements{{{{", layout.displacements.size());
  for (std::size_t b = 0; b < layout.displacements.size(); ++b) {
    out += fmt::format("{}{}", b % 16 == 0 ? "\n    " : " ", layout.displacements[b]);
    out += ",";
  }
  out += fmt::format(
      "\n}}}};\n\n}}  // namespace\n\nnamespace {0} {{\n\n"
      "const app::context::AssetTable& {1}() {{\n"
      "  static constexpr app::context::AssetTable table{{kDisplacements, kSlots}};\n"
      "  return table;\n}}\n\n}}  // namespace {0}\n",
      options.name_space, options.function);
  return out;
}

std::expected<void, Error> run(const Options& options) {
  auto files = collect(options);
  if (!files) return std::unexpected(files.error());
  auto layout = place(*files);
  if (!layout) return std::unexpected(layout.error());
  auto written = base::write_file_atomic(options.output, generate(options, *files, *layout), 0644);
  if (!written) return std::unexpected(written.error().message);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  auto done = options ? run(*options) : std::unexpected(options.error());
  if (!done) {
    std::fprintf(stderr, "embed_assets: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
