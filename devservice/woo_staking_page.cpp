/*
 * Registers one GET route that ignores what the request holds and answers 200 with the same fixed
 * HTML page. The handler captures nothing, so calls on several server threads share no state.
 */
#include "devservice/woo_staking_page.h"

#include <string>

namespace devservice {

void install_woo_staking_page(Server& server) {
  server.handle("GET", std::string(kWooStakingPagePath), [](const RecordedRequest&) {
    return Reply{.status = 200,
                 .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                 .body = "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>WOO staking</title>"
                         "</head>\n<body>\n<main>\n<h1>WOO staking</h1>\n"
                         "<p>This is the local stand-in's page of the WOO staking site: it stakes nothing.</p>\n"
                         "</main>\n</body>\n</html>\n"};
  });
}

}  // namespace devservice
