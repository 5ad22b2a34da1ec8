/*
 * Follows a request path through load_asset to its bytes and content type, and through
 * asset_provider to what a page gets. A path is percent-decoded and loses its trailing slashes,
 * then is tried as stored, with .html added, with /index.html added, and last as the root
 * /index.html. Each fallback is logged, and the tests read those events from one shared
 * LogCapture, which they clear before use. Damaged streams are tested with tables built by hand,
 * and the real front end with its embedded table.
 */
#include "app/context/assets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/embedded_assets.h"
#include "app/context/fixture_assets.h"
#include "app/log_capture.h"

namespace {

namespace fs = std::filesystem;
using app::context::AssetError;
using app::context::load_asset;
using app::context::testing::fixture_no_index;
using app::context::testing::fixture_site;
using test_support::LogCapture;

// Checks that the file opened, because a misspelled name would read as empty and could match an
// asset that is empty itself, as empty.css is.
std::string fixture_file(std::string_view relative) {
  std::ifstream in(fs::path(KESTRELON_TEST_DATA) / "assets" / "site" / fs::path(std::string(relative)),
                   std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Covers each way a path can resolve. For example, /docs/ loses its slash, is not stored as /docs
// or /docs.html, and is found as /docs/index.html. %2D and %2d decode alike. A name with an
// unknown extension, such as notes.txt, is served as text/html.
TEST(AssetLookup, RequestPathsFindTheirFileOrTheSinglePage) {
  const struct {
    std::string_view request;
    std::string_view file;  // below tests/data/assets/site
    std::string_view type;
  } cases[] = {
      {"/", "index.html", "text/html"},
      {"", "index.html", "text/html"},
      {"//", "index.html", "text/html"},
      {"/settings", "index.html", "text/html"},
      {"/settings/profile/", "index.html", "text/html"},
      {"/about", "about.html", "text/html"},
      {"/about/", "about.html", "text/html"},
      {"/docs", "docs/index.html", "text/html"},
      {"/docs/", "docs/index.html", "text/html"},
      {"/docs/caf%C3%A9", "docs/caf\xc3\xa9.html", "text/html"},
      {"/docs/caf%E9", "index.html", "text/html"},  // a lone Latin-1 byte: replaced, then not found
      {"/assets/100%", "index.html", "text/html"},  // a bare "%" stays as it is
      {"/assets/index-AbCdEf12.css/", "assets/index-AbCdEf12.css", "text/css"},
      {"/assets/index%2DAbCdEf12.css", "assets/index-AbCdEf12.css", "text/css"},
      {"/assets/index%2dAbCdEf12.js", "assets/index-AbCdEf12.js", "text/javascript"},
      {"/assets/empty.css", "assets/empty.css", "text/css"},
      {"/fonts/Sans/Sans-Regular.woff2", "fonts/Sans/Sans-Regular.woff2", "application/font-woff"},
      {"/assets/logo-Zx81_p-Q.png", "assets/logo-Zx81_p-Q.png", "image/png"},
      {"/image-scenes/style-pixel-art.webp", "image-scenes/style-pixel-art.webp", "image/webp"},
      {"/notes.txt", "notes.txt", "text/html"},
  };
  for (const auto& c : cases) {
    auto asset = load_asset(fixture_site(), c.request);
    ASSERT_TRUE(asset) << c.request << ": " << asset.error().message();
    EXPECT_EQ(asset->bytes, fixture_file(c.file)) << c.request;
    EXPECT_EQ(asset->content_type, c.type) << c.request;
  }
}

// The logged list gives the fallbacks in the order they were tried, ending with the one that
// matched: /docs tries /docs.html and then finds /docs/index.html. An exact hit such as
// /about.html leaves the list empty.
TEST(AssetLookup, EachFallbackIsLoggedAtDebugAndAnExactHitIsNot) {
  const struct {
    std::string_view request;
    std::vector<std::string> fallbacks;
  } cases[] = {
      {"/about.html", {}},
      {"/about", {"/about.html"}},
      {"/docs", {"/docs.html", "/docs/index.html"}},
      {"/settings", {"/settings.html", "/settings/index.html", "/index.html"}},
  };
  LogCapture& log = LogCapture::instance();
  for (const auto& c : cases) {
    // The capture is shared, so without this the events of one request would count for the next.
    log.clear();
    ASSERT_TRUE(load_asset(fixture_site(), c.request));
    std::vector<std::string> logged;
    for (const auto& event : log.events("kestrelon_app_lib::context")) {
      EXPECT_EQ(event.level, base::log::Level::Debug);
      const auto fallback = event.field("fallback");
      // Ends the test when an event has no such field, since the next line reads its value.
      ASSERT_TRUE(fallback);
      logged.push_back(std::get<std::string>(*fallback));
    }
    EXPECT_EQ(logged, c.fallbacks) << c.request;
  }
}

// With no index.html there is no last resort, so an unknown path is an error instead of the single
// page. /present misses too, because .js is not among the endings tried.
TEST(AssetLookup, WithoutIndexHtmlOnlyStoredFilesAreServed) {
  auto present = load_asset(fixture_no_index(), "/present.js");
  ASSERT_TRUE(present);
  EXPECT_EQ(present->content_type, "text/javascript");
  for (const std::string_view request : {"/", "", "/settings", "/present"}) {
    auto missing = load_asset(fixture_no_index(), request);
    ASSERT_FALSE(missing) << request;
    EXPECT_EQ(missing.error().kind, AssetError::Kind::not_found) << request;
    // The error names the path as it was asked for, even an empty one, not the last fallback
    // tried.
    EXPECT_EQ(missing.error().path, request);
  }
}

TEST(AssetLookup, ADamagedStreamIsAnErrorNotGarbage) {
  using namespace std::string_view_literals;
  // One slot: every key hashes to it, so the lookup reaches the stream.
  const std::array<std::uint32_t, 1> displacements{1};
  // The bytes are not a brotli stream, so unpacking itself fails; 40 is the size recorded for the
  // entry.
  const std::array<app::context::AssetEntry, 1> damaged{{{"/index.html", "not a brotli stream", 40}}};
  auto asset = load_asset(app::context::AssetTable{displacements, damaged}, "/");
  ASSERT_FALSE(asset);
  EXPECT_EQ(asset.error().kind, AssetError::Kind::corrupt);

  // A valid stream ("hi"), but shorter than the recorded size.
  const std::array<app::context::AssetEntry, 1> short_one{{{"/index.html", "\x8b\x00\x80hi\x03"sv, 40}}};
  // Unpacking works here but gives 2 bytes where 40 are recorded, so only the size check can catch
  // it. The sv suffix above keeps the NUL inside the stream.
  auto truncated = load_asset(app::context::AssetTable{displacements, short_one}, "/");
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().kind, AssetError::Kind::corrupt);
}

// The provider has no way to pass on an error, so a failed load becomes an empty answer and the
// reason goes to the log.
TEST(AssetLookup, TheProviderAnswersNotFoundForAnErrorAndLogsIt) {
  LogCapture& log = LogCapture::instance();
  log.clear();
  const auto provider = app::context::asset_provider(fixture_no_index());
  EXPECT_TRUE(provider("/present.js"));
  EXPECT_FALSE(provider("/"));
  std::size_t errors = 0;
  for (const auto& event : log.events("kestrelon_app_lib::context")) {
    // The failed request also logs its fallbacks at debug level, so only events of level Error are
    // counted. The successful request must add none.
    errors += event.level == base::log::Level::Error ? 1 : 0;
  }
  EXPECT_EQ(errors, 1U);
}

// The pages' content policy refuses inline scripts and anything from elsewhere, so a
// build that produced either would show a blank window.
TEST(AssetLookup, TheEmbeddedPageLoadsOnlyItsOwnFiles) {
  auto page = load_asset(app::context::embedded_assets(), "/");
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->content_type, "text/html");
  const std::string& html = page->bytes;
  std::size_t scripts = 0;
  // Steps one character past each match, so every opening script tag is visited once.
  for (auto at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) {
    ++scripts;
    const std::string tag = html.substr(at, html.find('>', at) - at);
    // The pattern ends with the slash that starts the path. For src="/assets/a.js", src + 5 skips
    // the five characters src=" and the path is /assets/a.js, up to the closing quote.
    const auto src = tag.find("src=\"/");
    ASSERT_NE(src, std::string::npos) << "inline or outside script: " << tag;
    const std::string path = tag.substr(src + 5, tag.find('"', src + 5) - src - 5);
    auto script = load_asset(app::context::embedded_assets(), path);
    ASSERT_TRUE(script) << path;
    EXPECT_EQ(script->content_type, "text/javascript") << path;
  }
  // A page without a script would pass the loop without a single check.
  EXPECT_GE(scripts, 1U);
  // Looks for attribute values that start with an outside address. The "//" case matters because
  // src="//host/a.js" would pass the src check in the loop above.
  for (const char* outside : {"http:", "https:", "//"}) {
    EXPECT_EQ(html.find(std::string("=\"") + outside), std::string::npos) << outside;
  }
}

// A known signature wins over the name, so PNG bytes called x.js are image/png. Without one the
// extension decides, and anything else is text/html, including /js, which has no dot.
TEST(ContentType, BinaryFormatsBySignatureOthersByExtension) {
  using namespace std::string_view_literals;
  // The sv suffix gives the literals their full length; several hold NUL bytes, and RIFF data cut
  // at the first one would lose its WEBP mark.
  const struct {
    std::string_view bytes;
    std::string_view name;
    std::string_view type;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n rest"sv, "/x.js", "image/png"},
      {"RIFF\0\0\0\0WEBPVP8 "sv, "/x.css", "image/webp"},
      {"wOF2\0\1\0\0"sv, "/font.bin", "application/font-woff"},
      {"RIFF\0\0\0\0WAVEfmt "sv, "/x.css", "text/css"},   // RIFF, but not WebP
      {"wOFF\0\1\0\0"sv, "/font.woff", "text/html"},      // the older font format is not recognised
      {"\x89PNG"sv, "/cut.js", "text/javascript"},        // too short for the signature
      {"<p>"sv, "/index.html", "text/html"},
      {"x"sv, "/assets/index-1.js", "text/javascript"},
      {"x"sv, "/a.css", "text/css"},
      {"{}"sv, "/data.json", "text/html"},
      {""sv, "/js", "text/html"},
      {""sv, "", "text/html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::context::content_type_of(c.bytes, c.name), c.type) << c.name;
  }
}

}  // namespace
