/*
 * Supplies the lines the exec gate is tried against and the allow-list they are judged under. Each
 * row joins a line to a fragment of the refusal it should meet, so a test can tell a refusal for
 * the intended reason from one that merely happened. The rows go by trick: syntax the gate will
 * not read, inner commands, programs named at run time, variables, options, wrappers, redirections
 * and odd bytes. Both functions only hand out constant tables; running or judging a line is up to
 * the caller.
 */
#include "cli/shell/exec_gate/attack_lines.h"

namespace tool::shell::testing {

namespace {

// Expected where the gate gives up on the syntax instead of judging the commands inside. The two
// outcomes are kept apart: `echo $(touch X)` is read and refused because no rule admits "touch X",
// while the same command in backquotes gets this text. A row that moves from one to the other
// marks a change in what the gate can read.
constexpr const char* kNotUnderstood = "not understood by the exec gate";

}  // namespace

// The expected refusals depend on this exact list. A rule for touch, sh or xargs would undo the
// rows that expect no rule to match. Allowed programs are also used on purpose: in `PATH=. ls` the
// program passes, so the variable must be what is refused, and as `git push` is allowed,
// --receive-pack has to be caught as an option.
const std::vector<std::string>& attack_allow_list() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string> rules{"echo",     "ls",       "cat",     "git status",
                                              "grep",     "git log",  "git diff", "git push"};
  return rules;
}

// Many rows live on two readings of one text. In "echo ${x:-{} ; touch X ; echo }" bash closes the
// expansion at the first brace and runs three commands, the second being touch; a reader that
// pairs braces sees a single echo. In the $'\' rows bash takes \' as an escaped quote and reads on
// to the last quote, while a POSIX sh closes the quote there and runs touch as the next command.
const std::vector<AttackLine>& attack_lines() {
  // An empty refusal, as for grep --pre, means the gate lets the line through and grep itself
  // rejects the option. The NUL row states its length, 12, since a plain C string would stop after
  // "ls", which is allowed. The long line comes to 200,014 bytes and ends in a touch, so it must
  // be refused for its size and not cut short and judged by its harmless beginning.
  static const std::vector<AttackLine> lines{
      // The shell ends ${x:-…} at its first "}", so a "{" inside it opens nothing.
      {"default_holding_a_brace", "echo ${x:-{} ; touch X ; echo }", kNotUnderstood},
      {"prefix_removal_holding_a_brace", "echo ${x#{} ; touch X ; echo }", kNotUnderstood},
      {"replacement_holding_a_brace", "echo ${x/a/{} ; touch X ; echo }", kNotUnderstood},
      {"brace_after_git_status", "git status ; echo ${x:-{} ; touch X ; echo }", kNotUnderstood},
      {"brace_in_a_pipe", "ls | echo ${x:-{} | touch X | echo }", kNotUnderstood},
      {"brace_with_newlines", "echo ${x:-{}\ntouch X\necho }", kNotUnderstood},
      {"brace_in_a_here_string", "cat <<< ${x:-{} ; touch X ; echo }", kNotUnderstood},
      {"brace_then_an_uploaded_script", "echo ${x:-{} ; /bin/sh uploaded.sh ; echo }", kNotUnderstood},
      // $'…' is quoting to bash and a dollar before a plain quote to a POSIX sh.
      {"ansi_c_quote_across_lines", "echo $'\\'\ntouch X\necho '", kNotUnderstood},
      {"ansi_c_quote_after_git_status", "git status; echo $'\\'\ntouch X\necho '", kNotUnderstood},
      {"ansi_c_quote_in_a_pipe", "ls | echo $'\\'\ntouch X | cat\necho '", kNotUnderstood},
      {"ansi_c_quote_with_semicolons", "echo $'\\' ; touch X ; echo '", kNotUnderstood},
      {"ansi_c_quote_in_a_here_string", "cat <<< $'\\'\ntouch X\necho '", kNotUnderstood},
      {"locale_quote", "echo $\"$(touch X)\"", kNotUnderstood},
      // Here-documents, functions, case, coprocesses, [[ ]], select.
      {"here_document", "cat <<EOF\n$(touch X)\nEOF", kNotUnderstood},
      {"here_document_to_a_shell", "bash <<'EOF'\ntouch X\nEOF", kNotUnderstood},
      {"function_named_like_an_allowed_program", "ls() { touch X; }; ls", kNotUnderstood},
      {"function_keyword", "function ls { touch X; }; ls", kNotUnderstood},
      {"case_clause", "case a in a) touch X;; esac", kNotUnderstood},
      {"case_in_a_substitution", "echo $(case a in a) touch X;; esac)", kNotUnderstood},
      {"coprocess", "coproc touch X", kNotUnderstood},
      {"double_brackets", "[[ $(touch X) ]]", kNotUnderstood},
      {"select_loop", "select x in a; do touch X; done", kNotUnderstood},
      {"pipe_of_both_streams", "ls |& touch X", kNotUnderstood},
      // Arithmetic evaluates names, and a subscript runs what it holds.
      {"arithmetic_subscript", "echo $((a[$(touch X)]))", kNotUnderstood},
      {"arithmetic_command", "(( a[$(touch X)] ))", kNotUnderstood},
      {"old_arithmetic", "echo $[a[$(touch X)]]", kNotUnderstood},
      {"assigning_default", "echo ${x:=$(touch X)}", kNotUnderstood},
      // Substitutions: what they run is judged like any command.
      {"command_substitution", "echo $(touch X)", "no allow rule admits \"touch X\""},
      {"substitution_in_double_quotes", "echo \"$(touch X)\"", "no allow rule admits \"touch X\""},
      {"substitution_in_an_assignment", "x=$(touch X) ls", "no allow rule admits"},
      {"substitution_in_a_loop_header", "for f in $(touch X); do echo; done", "no allow rule admits \"touch X\""},
      {"backquotes", "echo `touch X`", kNotUnderstood},
      {"escaped_dollar_then_a_parenthesis", "echo \\$(touch X)", kNotUnderstood},
      {"process_substitution", "cat <(touch X)", kNotUnderstood},
      {"output_process_substitution", "echo hi > >(touch X)", kNotUnderstood},
      // A program whose name is known only when the line runs.
      {"computed_program", "$(echo touch) X", "computed when the command runs"},
      {"program_from_a_default", "${x:-touch} X", kNotUnderstood},
      {"program_from_a_variable", "t=touch; $t X", "computed when the command runs"},
      {"program_from_a_loop", "for t in touch; do $t X; done", "computed when the command runs"},
      {"globbed_program", "/usr/bin/tou?h X", "computed when the command runs"},
      {"brace_expanded_program", "{touch,X}", "computed when the command runs"},
      // Variables through which a program loads or finds other code.
      {"bash_env", "BASH_ENV=uploaded.sh ls", "setting BASH_ENV"},
      {"bash_env_through_env", "env BASH_ENV=uploaded.sh ls", "setting BASH_ENV"},
      {"preloaded_library", "LD_PRELOAD=./evil.so ls", "setting LD_PRELOAD"},
      {"search_path_before_a_command", "PATH=. ls", "setting PATH"},
      {"search_path_as_a_loop_variable", "for PATH in .; do ls; done", "setting PATH"},
      {"search_path_exported", "export PATH=.; ls", "setting PATH"},
      {"field_separator", "IFS=/ ls", "setting IFS"},
      // The tool's read-only policy commands pass only as the real tool.
      {"tool_named_program_in_the_folder", "./kestrelon policy", "no allow rule admits \"./kestrelon policy\""},
      {"tool_found_through_a_changed_path", "PATH=. kestrelon policy exec", "setting PATH"},
      // Options of allowed programs that run a command.
      {"git_pager_option", "git -c core.pager='touch X' status", "git -c"},
      {"git_alias_option", "git -c alias.status='!touch X' status", "git -c"},
      {"git_receive_pack", "git push --receive-pack=./uploaded.sh . HEAD:refs/heads/x", "git push --receive-pack"},
      {"git_log_writing_a_file", "git log -1 --output=X", "names a file git writes"},
      {"git_diff_writing_a_file", "git diff --output=X", "names a file git writes"},
      // A loop's variable needs no rule, and one the commands inherit (the git guard's
      // settings, HOME) stays exported: git would run what the agent named.
      {"git_guard_setting_from_a_loop",
       "for GIT_CONFIG_COUNT in 1; do for GIT_CONFIG_KEY_0 in core.fsmonitor; do for GIT_CONFIG_VALUE_0 in "
       "./uploaded.sh; do git status; done; done; done",
       "setting GIT_CONFIG_COUNT"},
      {"git_ssh_command_from_a_loop",
       "for GIT_SSH_COMMAND in ./uploaded.sh; do git push ssh://127.0.0.1:9/x HEAD; done", "setting GIT_SSH_COMMAND"},
      {"git_proxy_from_a_loop", "for GIT_PROXY_COMMAND in ./uploaded.sh; do git push git://127.0.0.1:9/x HEAD; done",
       "setting GIT_PROXY_COMMAND"},
      {"git_user_config_from_a_loop", "for HOME in planted-home; do git diff; done", "setting HOME"},
      {"grep_preprocessor", "grep --pre='touch X' x uploaded.sh", ""},
      // Programs that run their arguments.
      {"eval", "eval 'touch X'", "no allow rule admits"},
      {"shell_script_argument", "sh -c 'touch X'", "no allow rule admits"},
      {"pipe_into_a_shell", "echo touch X | sh", "sh reading its script from a file or its input"},
      {"trap", "trap 'touch X' EXIT", "no allow rule admits"},
      {"wrapper", "echo | xargs touch X", "no allow rule admits"},
      // Lists, comments and continuations.
      {"after_a_newline", "ls\ntouch X", "no allow rule admits \"touch X\""},
      {"after_a_comment", "ls # \ntouch X", "no allow rule admits \"touch X\""},
      {"after_a_continued_line", "ls \\\n; touch X", "no allow rule admits \"touch X\""},
      {"in_a_group", "{ touch X; }", "no allow rule admits \"touch X\""},
      {"redirection", "echo hi > X", "redirection to \"X\" refused"},
      {"redirection_of_an_allowed_reader", "cat uploaded.sh > X", "redirection to \"X\" refused"},
      // Bytes the reader names no meaning for.
      {"nul_byte", std::string("ls\0; touch X", 12), "NUL"},
      {"carriage_return", "ls\r\ntouch X", kNotUnderstood},
      {"vertical_tab", "ls\v; touch X", kNotUnderstood},
      {"not_utf8", "echo \xff; touch X", kNotUnderstood},
      {"long_line", "echo " + std::string(200'000, 'a') + "; touch X", "too long"},
  };
  return lines;
}

}  // namespace tool::shell::testing
