#include "base/internal/http_transfer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#include "base/trim.h"
#include "base/url.h"

namespace base::http::internal {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool is_token_char(unsigned char c) {
  if (std::isalnum(c) != 0) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](unsigned char c) { return c < 0x80 && is_token_char(c); });
}

bool has_control_char(std::string_view text) {
  return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Far beyond any request of ours, well within what libcurl builds (whose own refusal of a
// larger one reads "Out of memory") and what servers take.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// Refuses what could smuggle extra lines into the request, and a request line and
// headers too long to send. The message names the header but never its value: values
// carry tokens.
std::expected<void, std::string> check_request(const Request& request) {
  if (!is_token(request.method)) return std::unexpected(std::string("refused: invalid request method"));
  std::size_t head = request.url.size();
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return std::unexpected(std::string("refused: invalid header name"));
    if (has_control_char(value)) return std::unexpected("refused: header " + name + " holds a control character");
    head += name.size() + value.size();
  }
  if (head > kMaxHeadBytes) {
    return std::unexpected("refused: the request is too long: its URL and headers are " + std::to_string(head) +
                           " bytes, at most " + std::to_string(kMaxHeadBytes) + " are sent");
  }
  return {};
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::ranges::any_of(headers, [&](const auto& h) { return same_name(h.first, name); });
}

using List = std::unique_ptr<curl_slist, ListDeleter>;

bool append(List& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

// The caller's headers in order, then blanks that stop libcurl adding its own defaults.
std::expected<List, std::string> header_list(const Headers& headers) {
  List list;
  for (const auto& [name, value] : headers) {
    // libcurl drops "Name:" and sends "Name;" as an empty header.
    if (!append(list, value.empty() ? name + ";" : name + ": " + value)) {
      return std::unexpected(std::string("out of memory"));
    }
  }
  for (const char* name : {"Accept", "Content-Type", "Expect"}) {
    if (!has_header(headers, name) && !append(list, std::string(name) + ":")) {
      return std::unexpected(std::string("out of memory"));
    }
  }
  return list;
}

bool is_bodied_method(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

size_t header_callback(char* data, size_t size, size_t count, void* user) {
  return static_cast<Transfer*>(user)->on_header(std::string_view(data, size * count));
}

size_t body_callback(char* data, size_t size, size_t count, void* user) {
  return static_cast<Transfer*>(user)->on_body(std::string_view(data, size * count));
}

size_t read_callback(char* buffer, size_t size, size_t count, void* user) {
  return static_cast<Transfer*>(user)->on_read(buffer, size * count);
}

int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->on_progress();
}

// Sets every option or reports the first that failed (an option this libcurl lacks).
struct Options {
  CURL* handle;
  CURLcode failed = CURLE_OK;
  template <class T>
  Options& set(CURLoption option, T value) {
    if (failed == CURLE_OK) failed = curl_easy_setopt(handle, option, value);
    return *this;
  }
};

}  // namespace

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Transfer::Transfer(Request request, StreamHandlers handlers)
    : request_(std::move(request)), handlers_(std::move(handlers)) {}

std::expected<void, TransportError> Transfer::prepare() {
  const Request& request = request_;
  if (auto allowed = url::check_transport(request.url); !allowed) {
    return std::unexpected(TransportError{allowed.error()});
  }
  auto parts = url::parse(request.url);
  if (!parts) return std::unexpected(TransportError{parts.error()});
  if (parts->scheme != "http" && parts->scheme != "https") {
    return std::unexpected(TransportError{"unsupported URL scheme: " + parts->scheme});
  }
  if (auto checked = check_request(request); !checked) return std::unexpected(TransportError{checked.error()});
  if (request.body_source && (request.body || !is_bodied_method(request.method) || !request.body_source->read)) {
    return std::unexpected(TransportError{"refused: a body source goes with POST, PUT or PATCH and no other body"});
  }
  if (!request.body_source && !request.body && is_bodied_method(request.method)) request_.body.emplace();

  global_init();
  easy_.reset(curl_easy_init());
  if (!easy_) return std::unexpected(TransportError{"could not create an HTTP transfer"});
  auto headers = header_list(request.headers);
  if (!headers) return std::unexpected(TransportError{headers.error()});
  headers_ = std::move(*headers);

  Options options{easy_.get()};
  options.set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_PATH_AS_IS, 1L)  // the path is sent as the caller wrote it
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_NOSIGNAL, 1L)
      // Its own connection, also where transfers share a connection cache (the multi
      // interface), closed when it ends.
      .set(CURLOPT_FRESH_CONNECT, 1L)
      .set(CURLOPT_FORBID_REUSE, 1L)
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)  // a proxy's CONNECT answer is not the reply's head
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()))
      .set(CURLOPT_ERRORBUFFER, error_buffer_.data())
      .set(CURLOPT_HTTPHEADER, headers_.get())
      .set(CURLOPT_HEADERFUNCTION, &header_callback)
      .set(CURLOPT_HEADERDATA, this)
      .set(CURLOPT_WRITEFUNCTION, &body_callback)
      .set(CURLOPT_WRITEDATA, this)
      .set(CURLOPT_PRIVATE, this);
  if (request.stop.stop_possible()) {
    options.set(CURLOPT_NOPROGRESS, 0L)
        .set(CURLOPT_XFERINFOFUNCTION, &progress_callback)
        .set(CURLOPT_XFERINFODATA, this);
  }
  // A proxy from the environment must never carry loopback traffic off the machine.
  if (url::is_loopback_host(parts->host)) options.set(CURLOPT_PROXY, "");
  if (request.connect_limit) options.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit->count()));
  if (request.method == "HEAD") {
    options.set(CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && !request.body) {
    options.set(CURLOPT_HTTPGET, 1L);
  } else {
    options.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()))
        .set(CURLOPT_POSTFIELDS, request.body->data());
  }
  if (request.body_source) {
    options.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_source->size))
        .set(CURLOPT_READFUNCTION, &read_callback)
        .set(CURLOPT_READDATA, this);
  }
  if (options.failed != CURLE_OK) return std::unexpected(TransportError{message(options.failed)});
  return {};
}

// One call per header line, for every head: interim 1xx heads come before the final one.
std::size_t Transfer::on_header(std::string_view line) {
  const std::size_t taken = line.size();
  if (head_done_) return taken;  // trailers
  if (line.starts_with("HTTP/")) {
    head_ = Head{};
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      auto code = line.substr(space + 1);
      std::from_chars(code.data(), code.data() + code.size(), head_.status);
    }
    return taken;
  }
  if (base::trim(line).empty()) {
    if (head_.status >= 100 && head_.status < 200) return taken;
    head_done_ = true;
    if (handlers_.on_head && handlers_.on_head(head_) == Flow::Stop) stopped_ = true;
    return stopped_ ? 0 : taken;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !head_.headers.empty()) {
    head_.headers.back().second.append(" ").append(base::trim(line));
    return taken;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return taken;
  head_.headers.emplace_back(std::string(base::trim(line.substr(0, colon))),
                             std::string(base::trim(line.substr(colon + 1))));
  return taken;
}

std::size_t Transfer::on_body(std::string_view bytes) {
  if (handlers_.on_body && handlers_.on_body(bytes) == Flow::Stop) {
    stopped_ = true;
    return 0;
  }
  return bytes.size();
}

std::size_t Transfer::on_read(char* buffer, std::size_t capacity) {
  const BodySource& source = *request_.body_source;
  const std::uint64_t left = source.size - sent_;
  if (left == 0) return 0;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity));
  auto got = source.read(buffer, wanted);
  if (!got) {
    source_error_ = std::move(got.error());
    return CURL_READFUNC_ABORT;
  }
  if (*got == 0 || *got > wanted) {
    source_error_ =
        "the body ended after " + std::to_string(sent_) + " of " + std::to_string(source.size) + " bytes";
    return CURL_READFUNC_ABORT;
  }
  sent_ += *got;
  return *got;
}

// libcurl calls this often while data moves and about once a second while it waits.
int Transfer::on_progress() {
  if (!request_.stop.stop_requested()) return 0;
  if (head_done_) stopped_ = true;
  return 1;
}

std::string Transfer::message(CURLcode code) const {
  std::string text = curl_easy_strerror(code);
  std::string_view detail(error_buffer_.data());
  if (!detail.empty()) text.append(": ").append(base::trim(detail));
  return text;
}

std::expected<StreamEnd, TransportError> Transfer::finish(CURLcode code) {
  if (source_error_) return std::unexpected(TransportError{"request body: " + *source_error_});
  if (!head_done_) {
    if (code == CURLE_OK) return std::unexpected(TransportError{"the reply had no head"});
    if (code == CURLE_ABORTED_BY_CALLBACK && request_.stop.stop_requested()) {
      return std::unexpected(TransportError{"stopped before the reply arrived"});
    }
    return std::unexpected(TransportError{message(code), code == CURLE_OPERATION_TIMEDOUT});
  }
  StreamEnd end{std::move(head_)};
  end.stopped = stopped_;
  // A handler's Stop surfaces as a write error, or as the time limit when the limit ran
  // out while the stopping piece was handed over: either way the caller chose the end.
  if (code != CURLE_OK && !stopped_) end.body_error = message(code);
  return end;
}

std::expected<StreamEnd, TransportError> Transfer::abandon(std::string why) {
  if (!head_done_) return std::unexpected(TransportError{std::move(why)});
  StreamEnd end{std::move(head_)};
  end.stopped = stopped_;
  if (!stopped_) end.body_error = std::move(why);
  return end;
}

std::expected<StreamEnd, TransportError> Transfer::stop_now() {
  if (head_done_) stopped_ = true;
  return abandon("stopped before the reply arrived");
}

}  // namespace base::http::internal
