/*
 * Signs a build with an Ed25519 key and hands it to the release routes. The key lives on disk as a
 * Base64 seed, made on first use, and the public half is derived from it on each load.
 * publish_signed_build() runs the whole path: read the binary, load or make the key, sign,
 * publish. Each step returns its error as text, and the first failure ends the run before anything
 * is published.
 */
#include "devservice/demo_release.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <iterator>
#include <memory>
#include <system_error>

#include "base/file_read.h"
#include "base/atomic_file.h"
#include "base/base64.h"
#include "devservice/release_routes.h"

namespace devservice {

namespace {

constexpr std::size_t kSeedBytes = 32;

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Gives null when the library refuses the seed, for instance for a wrong length, so callers test
// the result before using it.
Key key_from_seed(std::string_view seed) {
  return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes_of(seed), seed.size()));
}

std::expected<DemoReleaseKey, std::string> key_of_seed(std::string seed) {
  const Key key = key_from_seed(seed);
  std::string raw(32, '\0');
  std::size_t length = raw.size();
  // The library writes the size it produced into `length`; anything but the full 32 bytes is
  // treated as a failure. A null key is tested first and so is not passed on.
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
      length != raw.size()) {
    return std::unexpected(std::string("the key library refused the seed"));
  }
  return DemoReleaseKey{std::move(seed), base::base64::encode(raw)};
}

std::expected<DemoReleaseKey, std::string> read_key(const std::filesystem::path& file) {
  auto text = read_whole(file);
  if (!text) return std::unexpected(text.error());
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  auto seed = base::base64::decode(*text);
  // The length is checked after decoding, and the trailing line break that make_key() writes has
  // been stripped by then.
  if (!seed || seed->size() != kSeedBytes) {
    return std::unexpected(file.string() + " holds no release key (32 bytes of standard Base64)");
  }
  return key_of_seed(std::move(*seed));
}

std::expected<void, std::string> make_key(const std::filesystem::path& file) {
  std::string seed(kSeedBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), static_cast<int>(seed.size())) != 1) {
    return std::unexpected(std::string("no random bytes for a release key"));
  }
  // The seed is the private key, so the file is readable by its owner alone, and parent
  // directories created for it are closed to others too.
  if (auto written = base::write_file_atomic(file, base::base64::encode(seed) + "\n", 0600, {.create_parents_mode = 0700});
      !written) {
    return std::unexpected(written.error().message);
  }
  return {};
}

// Returns the digest as raw bytes, not hex. The buffer fits the library's largest digest, so the
// text is cut to `length`, 32 for SHA-256.
std::string raw_sha256(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

}  // namespace

std::expected<std::string, std::string> read_whole(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) return std::unexpected("cannot read " + path.string() + ": " + bytes.error().message());
  return std::move(*bytes);
}

std::expected<DemoReleaseKey, std::string> load_or_make_release_key(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (auto made = make_key(file); !made) return std::unexpected(made.error());
  }
  // Read back what is on disk, so two first starts at once end up with the same key.
  auto key = read_key(file);
  if (!key) return key;
  std::filesystem::path public_file = file;
  public_file += ".pub";
  // Rewritten on each load, so the public file follows the seed even if it was deleted or the key
  // file was replaced.
  if (auto written = base::write_file_atomic(public_file, key->public_key + "\n", 0644); !written) {
    return std::unexpected(written.error().message);
  }
  return key;
}

// The signed message is the 32-byte SHA-256 of the binary, not the binary itself, so a verifier
// must hash first. The digest argument stays null because Ed25519 does its own hashing and accepts
// no other.
std::expected<std::string, std::string> sign_release(const DemoReleaseKey& key, std::string_view binary) {
  const Key signing_key = key_from_seed(key.seed);
  const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  const std::string message = raw_sha256(binary);
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  if (!signing_key || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, signing_key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes_of(message),
                     message.size()) != 1) {
    return std::unexpected(std::string("could not sign the release"));
  }
  return base::base64::encode(signature);
}

std::expected<DemoReleaseKey, std::string> publish_signed_build(Server& server, const std::filesystem::path& binary,
                                                                const std::filesystem::path& key_file) {
  auto bytes = read_whole(binary);
  if (!bytes) return std::unexpected(bytes.error());
  // Checked before the key is loaded, so an empty binary does not cause a key file to be made.
  if (bytes->empty()) return std::unexpected(binary.string() + " is empty");
  auto key = load_or_make_release_key(key_file);
  if (!key) return key;
  auto signature = sign_release(*key, *bytes);
  if (!signature) return std::unexpected(signature.error());
  publish_release(server, Release{.binary = std::move(*bytes), .signature = std::move(*signature)});
  return key;
}

}  // namespace devservice
