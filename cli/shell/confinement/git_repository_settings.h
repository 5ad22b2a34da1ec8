// Which settings of a repository's own configuration git may read inside the command
// namespace when the agent could have written that configuration. Git starts the
// programs some settings name (filters, diff and merge drivers, aliases that run a
// shell, tools, browsers, submodule update commands…) from configuration files alone;
// the git guard (git_guard.h) overrules the ones it can by value, and the rest must not
// be in a configuration the agent could write. Judged against a list of what is known
// to run nothing: any other section, and any setting of an allowed section that names
// a program, is refused.
#pragma once

#include <string>
#include <string_view>

namespace tool::shell {

// `listing` is `git config --no-includes --list --null` of one configuration file
// ("key\nvalue\0" or "key\0" per setting). The first setting refused, or empty when
// every one may stay.
std::string refused_repository_setting(std::string_view listing);

// Whether `listing` (as above) holds the setting `key` (lowercase), with any value.
bool lists_setting(std::string_view listing, std::string_view key);

// Whether `listing` (as above) sets where its work tree is, or that it has none: a work
// tree of its own, or a bare repository (other than saying false).
bool places_its_work_tree(std::string_view listing);

}  // namespace tool::shell
