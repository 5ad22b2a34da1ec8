/*
 * Collects the prompt and the file references first, so a bad one fails before anything is asked.
 * Then it picks who answers: a named agent, else the bridge when the saved identity loads and has
 * not expired, else a local agent resolved from an empty name. An option the chosen road cannot
 * honour becomes a note on `err` or an error. Both roads return failures as a message and end a
 * buffered reply with one line feed.
 */
#include "cli/ask/run_ask.h"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "base/time.h"
#include "cli/ask/bridge_call.h"
#include "cli/ask/file_refs.h"
#include "cli/ask/images.h"
#include "cli/ask/prompt.h"
#include "cli/bot/agent_config.h"
#include "cli/bot/message_handler.h"
#include "cli/bot/resolve_agent.h"
#include "cli/identity/identity_file.h"
#include "cli/update/version_nudge.h"

namespace tool::ask {

namespace {

using Failure = std::unexpected<std::string>;

struct Prepared {
  std::string prompt;
  std::vector<FileRef> files;
};

void note(std::FILE* err, std::string_view line) { fmt::print(err, "{}\n", line); }

bool debug_dump_wanted() {
  const char* value = std::getenv("KESTRELON_BRIDGE_DEBUG");
  return value != nullptr && std::string_view(value) == "1";
}

// Raw wins when both flags are set: `raw_sse` with `stream` gives OutputMode::raw.
OutputMode output_mode(const AskOptions& options) {
  if (options.raw_sse) return OutputMode::raw;
  return options.stream ? OutputMode::stream : OutputMode::buffered;
}

// Callers add one line feed of their own, so "hi\n\n" is printed as "hi\n". Trailing blanks stay,
// and a text of line feeds alone becomes empty.
std::string_view without_trailing_line_feeds(std::string_view text) {
  while (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

// A local bot agent's backend answers instead of the cloud agent, buffered.
std::expected<void, std::string> run_local_agent(std::string_view agent_name, const AskOptions& options,
                                                 const Prepared& prepared, const AskContext& context) {
  auto agent = bot::resolve_agent(agent_name);
  if (!agent) {
    // The hint about omitting --agent is added only when an identity loads; without one there is
    // no saved login to point to.
    if (!identity::load_identity(context.identity_file)) return Failure(std::move(agent.error()));
    return Failure(agent.error() + "\n  (or omit --agent to use your saved cli-bridge identity)");
  }
  auto config = bot::load_config(*agent);
  if (!config) return Failure(std::move(config.error().message));
  if (auto valid = bot::validate(*config); !valid) return Failure(std::move(valid.error()));
  if (!options.model.empty()) config->model = options.model;
  auto reply = bot::invoke_raw(bot::CallContext{}.within(std::chrono::seconds(130)), *config, prepared.prompt);
  if (!reply) return Failure(std::move(reply.error()));
  const std::string_view text = without_trailing_line_feeds(*reply);
  if (!text.empty()) fmt::print(context.out, "{}\n", text);
  return {};
}

std::expected<void, std::string> run_bridge(const AskOptions& options, const Prepared& prepared,
                                            const identity::Bundle& bundle, const AskContext& context) {
  // Images load before the nudge and the call, so one that fails to load ends the ask with nothing
  // sent.
  auto images = load_images(options.images);
  if (!images) return Failure(std::move(images.error()));
  update::nudge_if_behind(context.version, bundle.domain, context.state_root, context.err);

  const OutputMode mode = output_mode(options);
  // `call` keeps a pointer to `out`, so `out` must outlive call_gateway; the closing line feed
  // below goes through it too.
  FileOutput out(context.out);
  BridgeCall call{.mode = mode, .out = &out, .limits = ask_limits(mode), .debug_tap = {}};
  if (debug_dump_wanted()) {
    call.debug_tap = [err = context.err](std::string_view line) { fmt::print(err, "[sse] {}\n", line); };
  }
  const GatewayAsk ask{.prompt = prepared.prompt,
                       .thread_id = options.thread.empty() ? default_thread_id(std::chrono::system_clock::now())
                                                           : options.thread,
                       .model = options.model,
                       .images = std::move(*images),
                       .files = prepared.files};
  auto reply = call_gateway(bundle, ask, call);
  if (!reply) return Failure(std::move(reply.error().message));

  if (mode == OutputMode::buffered) {
    const std::string_view text = without_trailing_line_feeds(*reply);
    // An empty reply is not a failure: the note goes to `err`, and `out` gets nothing.
    if (text.empty()) {
      note(context.err,
           "(empty reply — kr-chatroom returned 200 but no assistant text. Set KESTRELON_BRIDGE_DEBUG=1 to dump raw "
           "SSE.)");
    } else {
      fmt::print(context.out, "{}\n", text);
    }
    return {};
  }
  // Closes the last line of a streamed reply: "hi" gets a line feed, "hi\n" does not, and an empty
  // reply gives a lone line feed.
  if (options.stream && !reply->ends_with('\n')) {
    if (auto written = out.write("\n"); !written) return Failure("write reply: " + written.error());
  }
  return {};
}

}  // namespace

std::expected<void, std::string> run_ask(const AskOptions& options, const AskContext& context) {
  Prepared prepared;
  auto prompt = collect_prompt(options.words, context.input_fd,
                               options.prompt_stdin ? PromptSource::exact_stdin : PromptSource::words_or_stdin);
  if (!prompt) return Failure(std::move(prompt.error()));
  prepared.prompt = std::move(*prompt);
  auto files = parse_file_refs(options.files_json);
  if (!files) return Failure(std::move(files.error()));
  prepared.files = std::move(*files);

  const bool streamed = options.stream || options.raw_sse;
  // A named agent wins over a valid login, since this branch returns before the login is looked
  // at.
  if (!options.agent.empty()) {
    if (streamed) note(context.err, "(--stream/--raw-sse only apply to the cli-bridge path; ignored for BYOA --agent calls)");
    if (!options.images.empty()) note(context.err, "(--image only applies to the cli-bridge path; ignored for BYOA --agent calls)");
    if (!prepared.files.empty()) {
      note(context.err, "(--files-json only applies to the cli-bridge path; ignored for BYOA --agent calls)");
    }
    return run_local_agent(options.agent, options, prepared, context);
  }

  auto bundle = identity::load_identity(context.identity_file);
  // A bundle that fails to load and one that has expired are treated alike: both fall through to
  // the local agent.
  if (bundle && !bundle->expired()) return run_bridge(options, prepared, *bundle, context);

  if (streamed) {
    note(context.err, "(--stream/--raw-sse require a logged-in cli-bridge identity; falling back to BYOA buffered mode)");
  }
  // Lost images are an error here, not a note as with a named agent, because the user did not name
  // this road. Lost streaming changes just how the reply is shown, so a note is enough for it.
  if (!options.images.empty()) {
    return Failure("--image requires a logged-in cli-bridge identity; run: kestrelon login <bundle>");
  }
  if (!prepared.files.empty()) {
    return Failure("--files-json requires a logged-in cli-bridge identity; run: kestrelon login <bundle>");
  }
  return run_local_agent({}, options, prepared, context);
}

}  // namespace tool::ask
