// The stand-in's page of the staking site, served where the build's default setting points
// the top-up dialog's staking link.
#include "devservice/woo_staking_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "base/http.h"

namespace devservice {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(WooStakingPage, ServesAPageThatStakesNothingWhereTheDemoSettingLinks) {
  auto server = Server::start();
  ASSERT_TRUE(server) << server.error();
  install_woo_staking_page(**server);
  const auto link = boost::urls::parse_uri(KESTRELON_DEMO_WOO_STAKING_URL);
  ASSERT_TRUE(link) << KESTRELON_DEMO_WOO_STAKING_URL;
  EXPECT_EQ(link->host(), "127.0.0.1");

  const auto page = base::http::exchange({.method = "GET", .url = (*server)->origin() + std::string(link->path())});
  ASSERT_TRUE(page) << page.error().message;
  ASSERT_EQ(page->status, 200);
  EXPECT_THAT(page->body, HasSubstr("the local stand-in's page of the WOO staking site: it stakes nothing"));
  // Nothing to press, send or follow.
  for (const char* part : {"<form", "<button", "<a ", "<script", "<input"}) {
    EXPECT_THAT(page->body, Not(HasSubstr(part)));
  }
}

}  // namespace
}  // namespace devservice
