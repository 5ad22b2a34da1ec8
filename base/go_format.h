// Text forms the command-line tool shares with its Go-based peers: quoted strings and
// durations read the same whichever side printed them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace base::go {

// Double-quoted with Go's escapes: \a \b \f \n \r \t \v \\ \"; other controls and
// each byte of invalid UTF-8 as \xNN; other non-printable characters (C1 controls,
// non-ASCII spaces, format characters, private use, noncharacters, large unassigned
// ranges) as \uNNNN or \UNNNNNNNN; printable text kept as it is. Hex is lower case.
std::string quote(std::string_view text);

// "0s", "1ns", "1.5µs", "250ms", "1.5s", "2m0s", "1h2m3.5s", "-1.5s": the largest
// unit first, trailing zeros of the fraction dropped.
std::string duration(std::chrono::nanoseconds value);

}  // namespace base::go
