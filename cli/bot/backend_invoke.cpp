/*
 * Turns a rendered prompt into a reply by branching on config.backend. invoke_backend answers
 * plain itself and passes kestrelon to ask_cloud_agent; other names go to backend_program, which
 * only describes a command, and then to run_backend_program, which runs it. A failure at either
 * step comes back as the error string. A new program-backed backend therefore needs its branch in
 * backend_program.
 */
#include "cli/bot/backend_invoke.h"

#include <fmt/format.h>

#include "base/go_format.h"
#include "base/service_hosts.h"
#include "cli/bot/gateway_backend.h"

namespace tool::bot {

namespace {

constexpr std::string_view kCompletionsBase = "https://api.openai.com";
constexpr std::string_view kCompletionsPath = "/v1/chat/completions";
// Sits between the dev origin and the shared path, so the dev URL ends in
// /completions/v1/chat/completions; the public URL has no such prefix.
constexpr std::string_view kDevCompletionsPrefix = "/completions";
// detect_backends spells this model name out in its openai row, so the two must change together.
constexpr std::string_view kDefaultOpenAiModel = "gpt-4o";

// The key is read from the environment at run time and handed to curl as a header on
// its standard input: it never appears in this text, in an argument list or in the
// output. The prompt and the model reach jq through the environment too.
constexpr std::string_view kChatCompletionsScript = R"script(set -euo pipefail
if [ -z "${OPENAI_API_KEY:-}" ]; then
  echo "env var OPENAI_API_KEY is not set" >&2
  exit 1
fi
body="$(mktemp)"
trap 'rm -f "$body"' EXIT
jq -n '{model: env.MODEL, messages: [{role: "user", content: env.PROMPT}]}' > "$body"
printf 'Authorization: Bearer %s\n' "$OPENAI_API_KEY" |
  curl -sS --fail-with-body -X POST -H @- -H 'Content-Type: application/json' \
    --data-binary @"$body" "$KESTRELON_CHAT_COMPLETIONS_URL" |
  jq -r '.choices[0].message.content // empty'
)script";

}  // namespace

std::string chat_completions_url() {
  if (auto origin = base::dev_service_origin()) {
    return *origin + std::string(kDevCompletionsPrefix) + std::string(kCompletionsPath);
  }
  return std::string(kCompletionsBase) + std::string(kCompletionsPath);
}

std::expected<BackendProgram, std::string> backend_program(const Config& config, std::string_view prompt) {
  const std::string text(prompt);
  if (config.backend == "codex") {
    BackendProgram run{.program = "codex", .args = {"exec", "--skip-git-repo-check"}};
    // The model flag has to come before the "--", because whatever follows that is no longer read
    // as an option.
    if (!config.model.empty()) run.args.insert(run.args.end(), {"--model", config.model});
    // After "--" a prompt that starts with a dash is still the prompt.
    run.args.insert(run.args.end(), {"--", text});
    return run;
  }
  if (config.backend == "claude") {
    // The prompt travels on standard input here, so it needs no "--" guard and does not show up in
    // the logged argument list.
    BackendProgram run{.program = "claude", .args = {"chat"}, .stdin_text = text};
    if (!config.model.empty()) run.args.insert(run.args.end(), {"--model", config.model});
    return run;
  }
  if (config.backend == "openai") {
    return BackendProgram{
        .program = "bash",
        .args = {"-c", std::string(kChatCompletionsScript)},
        .env = {{"PROMPT", text},
                {"MODEL", config.model.empty() ? std::string(kDefaultOpenAiModel) : config.model},
                {"KESTRELON_CHAT_COMPLETIONS_URL", chat_completions_url()}}};
  }
  if (config.backend == "custom") {
    // backend_cmd is shell text run by bash. It finds the prompt in $PROMPT rather than having it
    // pasted in, so quotes in a message do not alter the command's own syntax. MODEL may be empty
    // here, as no default is filled in.
    if (config.backend_cmd.empty()) return std::unexpected("backend=custom but backend_cmd is empty");
    return BackendProgram{
        .program = "bash", .args = {"-c", config.backend_cmd}, .env = {{"PROMPT", text}, {"MODEL", config.model}}};
  }
  return std::unexpected(fmt::format("unknown backend {}", base::go::quote(config.backend)));
}

std::expected<std::string, std::string> invoke_backend(const CallContext& context, const Config& config,
                                                       std::string_view prompt) {
  if (config.backend == "plain") return fmt::format("(plain) {} chars from backend", prompt.size());
  if (config.backend == "kestrelon") return ask_cloud_agent(context, config.model, prompt);
  auto program = backend_program(config, prompt);
  if (!program) return std::unexpected(program.error());
  return run_backend_program(context, *program);
}

}  // namespace tool::bot
