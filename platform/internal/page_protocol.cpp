/*
 * Turns the text a page posts into a request or a refusal, and turns answers and events into
 * scripts for the page to run. The bridge script stamps each message with the token and a random
 * page id, and parse_page_request checks both on the way in. An answer goes back through
 * delivery_script with the same page and call id, which the script matches to a pending promise.
 * Text that fails to parse gets a second, shallow pass, so that the refusal can still find its
 * call. No state is kept here between calls: pending calls and listeners live in the page.
 */
#include "platform/internal/page_protocol.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "base/base64.h"

namespace platform::internal {

namespace {

// Nesting deeper than any real argument; bounds what a page can make the backend walk.
constexpr int kMaxDepth = 128;

// Thrown out of the parser callback to abandon the parse; returning false there would only discard
// the value and read on.
struct TooDeep : std::exception {};

// The order of members in `message` matters: token, page, id and name are set before args or
// bytes, and recover_call depends on it. The page id is drawn anew for each document, so `receive`
// drops answers meant for an earlier one. toBase64 works in slices of 0x8000 bytes because apply
// passes one argument per byte, and engines limit how many a call may take. `receive` walks a copy
// of the handlers, so one may unlisten while an event is being delivered.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__kestrelon")) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers["@CHANNEL@"];
  if (!channel) return;
  const token = @TOKEN@;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const page = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                          (b) => b.toString(16).padStart(2, "0")).join("");
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;

  const toBase64 = (data) => {
    const bytes = data instanceof ArrayBuffer
      ? new Uint8Array(data)
      : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };

  const invoke = (name, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    const message = { token, page, id, name: String(name) };
    let text;
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) message.bytes = toBase64(args);
      else message.args = args === undefined ? {} : args;
      text = stringify(message);
    } catch (error) {
      reject(String(error));
      return;
    }
    pending.set(id, { resolve, reject });
    post(text);
  });

  const listen = (event, handler) => {
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    const name = String(event);
    let forEvent = listeners.get(name);
    if (!forEvent) {
      forEvent = new Map();
      listeners.set(name, forEvent);
    }
    const id = nextListener++;
    forEvent.set(id, handler);
    return Promise.resolve(() => { forEvent.delete(id); });
  };

  const receive = (message) => {
    if (message.kind === "answer") {
      if (message.page !== page) return;
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if (message.ok) call.resolve(message.value);
      else call.reject(message.value);
      return;
    }
    const forEvent = message.kind === "event" && listeners.get(message.event);
    if (!forEvent) return;
    for (const handler of Array.from(forEvent.values())) {
      try {
        handler({ event: message.event, payload: message.payload });
      } catch (error) {
        console.error(error);
      }
    }
  };

  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, "__kestrelon", fixed(Object.freeze({ invoke, listen })));
  Object.defineProperty(window, "__kestrelon_receive", fixed(receive));
})();
)JS";

// Searching resumes after the inserted text, so a replacement that contains `from` is not replaced
// again. `from` must not be empty, or the loop would never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The reason a message is not JSON, in words that quote nothing of it: the parser's own
// text repeats what it last read, which may be a secret the page passed on.
std::string not_json(const Json::parse_error& error) {
  // Depends on the wording of the JSON library's message; should that change, the reason falls
  // back to the byte position below.
  if (std::string_view(error.what()).find("surrogate") != std::string_view::npos) {
    return "a text holds a lone surrogate (half of a UTF-16 pair), which is not Unicode text";
  }
  return "the message is not JSON (byte " + std::to_string(error.byte) + ")";
}

// The outermost object is reported at depth 0 and its members at depth 1, so a number inside 128
// nested containers passes and one inside 129 throws.
std::expected<Json, std::string> parse_bounded(std::string_view text) {
  const auto limit_depth = [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxDepth) throw TooDeep{};
    return true;
  };
  // TooDeep and parse_error both derive from std::exception, so the general handler has to stay
  // last.
  try {
    return Json::parse(text, limit_depth);
  } catch (const TooDeep&) {
    return std::unexpected("the arguments are nested deeper than " + std::to_string(kMaxDepth) + " levels");
  } catch (const Json::parse_error& e) {
    return std::unexpected(not_json(e));
  } catch (const std::exception&) {  // a number out of range, say: the text would quote it
    return std::unexpected(std::string("the message is not JSON"));
  }
}

// The number of keys here must equal the 4 at which EnvelopeReader::keep stops: with more, reading
// would end before all were seen.
bool is_envelope_key(std::string_view key) { return key == "token" || key == "page" || key == "id" || key == "name"; }

// Collects the top-level text and number members of an object message, up to where the
// parser cannot go on, without building or bounding anything below them. The page script
// writes token, page, id and name before the arguments, so a message refused for its
// arguments still names its call.
class EnvelopeReader final : public nlohmann::json_sax<Json> {
 public:
  Json fields = Json::object();

  // A null or a boolean is stored under an envelope key like any other scalar; the type tests in
  // read_call then treat it as missing.
  bool null() override { return keep(nullptr); }
  bool boolean(bool value) override { return keep(value); }
  bool number_integer(number_integer_t value) override { return keep(value); }
  bool number_unsigned(number_unsigned_t value) override { return keep(value); }
  bool number_float(number_float_t value, const string_t&) override { return keep(value); }
  bool string(string_t& value) override { return keep(value); }
  bool binary(binary_t&) override { return keep(nullptr); }
  bool start_object(std::size_t) override {
    ++depth_;
    return true;
  }
  // Inside a nested container key_ still holds the outer key, but keep ignores values at that
  // depth: in {"id":{"id":5}} the 5 arrives at depth 2 and is not stored.
  bool key(string_t& key) override {
    if (depth_ == 1) key_ = key;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  // The depth before the increment decides: 0 means the array is the whole message, and false
  // stops the parser. A nested array counts as a level, so its elements are not taken for members.
  bool start_array(std::size_t) override { return depth_++ > 0; }  // an array message names nothing
  bool end_array() override {
    --depth_;
    return true;
  }
  // False ends the parse without an exception and leaves what was gathered before the bad byte in
  // `fields`.
  bool parse_error(std::size_t, const std::string&, const Json::exception&) override { return false; }

 private:
  // Stops once all four are there: nothing after them is needed.
  bool keep(Json value) {
    // A key that comes twice overwrites its first value and does not add to the count.
    if (depth_ == 1 && is_envelope_key(key_)) fields[key_] = std::move(value);
    return fields.size() < 4;
  }

  int depth_ = 0;
  std::string key_;
};

// The call a message names, once its token is proven; `name` may be absent.
std::expected<PageCall, std::string> read_call(const Json& message, std::string_view token) {
  // A member of the wrong type counts as absent, so one null test covers both cases. The pointer
  // aims into `message` and is valid only as long as that is.
  const auto text_field = [&](const char* key) -> const std::string* {
    const auto found = message.find(key);
    return found != message.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* sent_token = text_field("token");
  if (sent_token == nullptr || *sent_token != token) return std::unexpected("message without the page token");
  const std::string* page = text_field("page");
  const std::string* name = text_field("name");
  const auto id = message.find("id");
  // The script's own page id is 16 random bytes as two hex digits each, 32 characters, well within
  // the limit.
  if (page == nullptr || page->empty() || page->size() > 64) return std::unexpected("message without a page id");
  // The script counts calls from 1, so 0 is never a real id. Negative numbers and fractions, even
  // 7.0, are not stored as unsigned and are refused as well.
  if (id == message.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0) {
    return std::unexpected("message without a call id");
  }
  return PageCall{*page, id->get<std::uint64_t>(), name == nullptr ? std::string() : *name};
}

// The call of a message that did not parse, when the members it got through name one.
std::optional<PageCall> recover_call(std::string_view text, std::string_view token) {
  // The parser's result is ignored because stopping early is normal here: either the reader has
  // its four members or the text broke off. What counts is whether `fields` passes the same
  // read_call test, token included. Text that goes bad inside args after id 7 and name "save"
  // still yields call 7.
  EnvelopeReader reader;
  try {
    (void)Json::sax_parse(text, &reader);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  auto call = read_call(reader.fields, token);
  if (!call) return std::nullopt;
  return std::move(*call);
}

}  // namespace

std::string page_script(std::string_view token) {
  std::string script(kScript);
  // The channel goes in first, so a token that happened to contain its placeholder would stay as
  // it is. The channel lands inside quotes already in the script and must need no escaping; dump
  // gives the token its own quotes and escapes.
  replace_all(script, "@CHANNEL@", kMessageChannel);
  replace_all(script, "@TOKEN@", Json(std::string(token)).dump());
  return script;
}

std::expected<PageRequest, PageRefusal> parse_page_request(std::string_view text,
                                                           std::string_view token) {
  auto parsed = parse_bounded(text);
  // A failed parse leaves no tree to look into, so the raw text is read again for the call.
  if (!parsed) return std::unexpected(PageRefusal{std::move(parsed.error()), recover_call(text, token)});
  Json& message = *parsed;
  if (!message.is_object()) return std::unexpected(PageRefusal{"message is not an object", std::nullopt});
  auto call = read_call(message, token);
  if (!call) return std::unexpected(PageRefusal{std::move(call.error()), std::nullopt});
  // From here on the call is known, and each refusal carries it so that the page's promise can be
  // settled.
  const auto refuse = [&](std::string why) { return std::unexpected(PageRefusal{std::move(why), *call}); };
  const auto name = message.find("name");
  // read_call lets a missing name through as empty, which is what allows this refusal to reach its
  // call.
  if (name == message.end() || !name->is_string()) return refuse("message without a command name");

  PageRequest request;
  request.page = call->page;
  request.id = call->id;
  request.name = call->name;

  const auto args = message.find("args");
  const auto bytes = message.find("bytes");
  if (args != message.end() && bytes != message.end()) return refuse("message with both args and bytes");
  if (bytes != message.end()) {
    if (!bytes->is_string()) return refuse("message bytes are not Base64 text");
    auto decoded = base::base64::decode(bytes->get_ref<const std::string&>());
    if (!decoded) return refuse("message bytes are not Base64 text: " + decoded.error());
    request.payload = Bytes(decoded->begin(), decoded->end());
  } else if (args != message.end()) {
    request.payload = std::move(*args);
  } else {
    // JSON.stringify leaves out an args that is a function, so neither member may be there; the
    // payload is then the same empty object the script sends for undefined.
    request.payload = Json::object();
  }
  return request;
}

// The name is empty when the refused message had no usable one, hence the separate wording.
Json refused_call(std::string_view name, std::string_view why) {
  if (name.empty()) return Json("A command call was refused: " + std::string(why));
  return Json("Command " + std::string(name) + " refused: " + std::string(why));
}

std::string delivery_script(const PageMessage& message) {
  Json body;
  if (const auto* event = std::get_if<PageEvent>(&message)) {
    body = {{"kind", "event"}, {"event", event->event}, {"payload", event->payload}};
  } else {
    const auto& answer = std::get<PageAnswer>(message);
    body = {{"kind", "answer"},
            {"page", answer.page},
            {"id", answer.id},
            {"ok", answer.answer.has_value()},
            {"value", answer.answer ? *answer.answer : answer.answer.error()}};
  }
  // Invalid UTF-8 becomes the replacement character; the default handler would throw and the page
  // would get no message.
  const std::string json = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The guard makes the script do nothing in a document where the bridge was not set up.
  return "window.__kestrelon_receive && window.__kestrelon_receive(" + json + ");";
}

// The slash closing the prefix ends the host name, so a longer host such as localhost2, or a port
// after the host, does not match.
bool is_app_page(std::string_view uri, std::string_view scheme) {
  const std::string prefix = std::string(scheme) + "://" + std::string(kAppHost) + "/";
  return uri.starts_with(prefix);
}

std::expected<std::string, Error> app_page_url(std::string_view scheme, std::string_view page) {
  const auto refuse = [&](std::string_view why) {
    return std::unexpected(Error{"`" + std::string(page) + "` is not an app page: " + std::string(why)});
  };
  if (page.empty()) return refuse("empty");
  // Without the cast, bytes of non-ASCII text would be negative where char is signed and would
  // fail as control characters.
  if (std::ranges::any_of(page, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == '\\' || c == 0x7f; })) {
    return refuse("blank, control character or backslash");
  }
  if (page.starts_with("//")) return refuse("a network address");
  const auto path_end = page.find_first_of("/?#");
  // A colon matters only before the first slash, question mark or hash: "mailto:x" is refused,
  // while "view?at=10:30" passes.
  if (page.substr(0, path_end).find(':') != std::string_view::npos) return refuse("an outside URL");
  // "/a.html" and "a.html" give the same URL, and "/" alone gives the root.
  if (page.front() == '/') page.remove_prefix(1);
  return std::string(scheme) + "://" + std::string(kAppHost) + "/" + std::string(page);
}

}  // namespace platform::internal
