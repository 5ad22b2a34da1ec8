// Which of the daemon's environment variables hold a secret by their name: the agent's
// commands get the environment without them, so a key the user exported for their own
// work (`AWS_SECRET_ACCESS_KEY`, `GITHUB_TOKEN`) is not theirs to read.
//
// A name marks a secret when it contains SECRET, PASSWORD, PASSWD, PASSPHRASE,
// CREDENTIAL or APIKEY anywhere, or when one of its words is KEY, KEYS, TOKEN, TOKENS,
// AUTH, PASS, PWD (in a name of more than one word) or COOKIE; case aside. Words are
// split at anything but a letter and where a small letter meets a capital
// (`npmAuthToken`). So `TOKENIZERS_PARALLELISM`, `KEYTIMEOUT`, `GIT_AUTHOR_NAME`,
// `PWD` and `OLDPWD` stay.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

bool names_a_secret(std::string_view name);

// The names in `environment` ("NAME=value" entries, as environ holds them) that mark
// a secret, each once.
std::vector<std::string> secret_variables(const char* const* environment);

}  // namespace tool::shell
