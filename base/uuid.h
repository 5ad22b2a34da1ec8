// Random identifiers in the 8-4-4-4-12 text form.
#pragma once

#include <string>
#include <string_view>

namespace base {

// A version 4 (random) UUID in lower case, e.g. "0f8fad5b-d9cb-469f-a165-70867728950e".
// The bytes come from the system's cryptographic generator; a process that cannot
// obtain random bytes at all cannot make a safe identifier and stops.
std::string uuid_v4();

// True for 36 characters of hex digits (either case) grouped 8-4-4-4-12 by hyphens;
// no braces, no "urn:uuid:", any version.
bool is_uuid(std::string_view text);

}  // namespace base
