#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/shell/exec_gate/awk_program.h"
#include "cli/shell/exec_gate/sed_program.h"

namespace tool::shell {
namespace {

struct ProgramCase {
  std::string program;
  std::string refusal;  // part of the reason; empty: the reader lets it through
};

template <typename Check>
void expect_readings(Check check, const std::vector<ProgramCase>& cases) {
  for (const auto& c : cases) {
    const auto read = check(c.program);
    if (c.refusal.empty()) {
      EXPECT_TRUE(read.has_value()) << c.program << " → " << read.error().message;
    } else {
      ASSERT_FALSE(read.has_value()) << c.program;
      EXPECT_THAT(read.error().message, ::testing::HasSubstr(c.refusal)) << c.program;
    }
  }
}

// Where sed's commands and their texts end, so that an e is found wherever it stands
// and text that only looks like one passes.
TEST(SedProgram, FindsTheCommandsThatRunAShellCommand) {
  expect_readings(check_sed_program, {
      {"1,5p", ""},
      {"s/a|b/c/g;/x/d", ""},
      {"$!N;s/\\n/ /;P;D", ""},
      {"/start/,/end/{/end/!p}", ""},
      {"s/[[:space:]]*$//;s/\\(a\\)\\1/x/2g;y/abc/xyz/", ""},
      {"1i\\\nhello; e id", ""},                  // the text of i, on the next line
      {"a one\\\ntwo; e id", ""},                 // a text continued onto the next line
      {"s/x/y/w out; e id", ""},                  // a file name runs to the end of the line
      {"2b end\n:end", ""},
      {"s#/usr/(bin|lib)#[e]#g", ""},
      {"#n\n/x/{\n  s/a/b/\n  p\n}", ""},
      {"1e id", "the e command"},
      {"s/x/id/e", "the e flag of s"},
      {"s/a/b/2pe", "the e flag of s"},
      {"1{p;e id\n}", "the e command"},
      {":a e id", "the e command"},                // a label ends at a blank
      {"2b end e id\n:end", "the e command"},
      {"a text\ne id", "the e command"},          // a text without a backslash ends with its line
      {"s/[/]/e/e", "not read"},                  // sed reads the delimiter in a bracket as part of it
      {"s/x/y", "not read"},
      {"1{p", "not read"},
      {"k", "not read"},
  });
}

// Strings, regular expressions and comments are told from code as awk tells them: a |
// or "system" inside them is text, a / after an operand divides.
TEST(AwkProgram, FindsTheCodeThatRunsACommand) {
  expect_readings(check_awk_program, {
      {"{print $1}", ""},
      {"$2 > 3 {n++} END {print n}", ""},
      {"/a|b/ { x = \"c|d\"; y = \"system(\\\"id\\\")\" } # | system", ""},
      {"{ a[$1]++ } END { for (k in a) print k, a[k] > \"out\" }", ""},
      {"{ gsub(/a|b/, \"c\"); n = NF ? $1 / NF : 0; print ($1 / 2) / 3 }", ""},
      {"BEGIN { while ((getline line < \"f\") > 0) print line }", ""},
      {"BEGIN { system(\"id\") }", "system()"},
      {"{ print | \"sh\" }", "a pipe"},
      {"BEGIN { \"id\" | getline x }", "a pipe"},
      {"{ print |& \"cat\" }", "|&"},
      {"{ print a /2/ 1; system(\"x\") }", "system()"},  // two divisions, then code
      {"{ y = x++ / 2; system(\"x\") }", "system()"},
      {"@load \"x\"", "@ forms"},
      {"BEGIN { f = \"system\"; @f(\"id\") }", "@ forms"},
      {"/[/]/", "not read"},
      {"{ print \"a }", "not read"},
  });
}

}  // namespace
}  // namespace tool::shell
