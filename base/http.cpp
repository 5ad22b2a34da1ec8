#include "base/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include "base/trim.h"
#include "base/url.h"

namespace base::http {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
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

// Refuses what could smuggle extra lines into the request. The message names the header
// but never its value: values carry tokens.
std::expected<void, std::string> check_request(const Request& request) {
  if (!is_token(request.method)) return std::unexpected(std::string("refused: invalid request method"));
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return std::unexpected(std::string("refused: invalid header name"));
    if (has_control_char(value))
      return std::unexpected("refused: header " + name + " holds a control character");
  }
  return {};
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::ranges::any_of(headers, [&](const auto& h) { return equals_ignoring_case(h.first, name); });
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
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
    if (!append(list, value.empty() ? name + ";" : name + ": " + value))
      return std::unexpected(std::string("out of memory"));
  }
  for (const char* name : {"Accept", "Content-Type", "Expect"}) {
    if (!has_header(headers, name) && !append(list, std::string(name) + ":"))
      return std::unexpected(std::string("out of memory"));
  }
  return list;
}

struct Transfer {
  const StreamHandlers& handlers;
  std::stop_token stop;
  const BodySource* source = nullptr;
  std::uint64_t sent = 0;
  std::optional<std::string> source_error;
  Head head;
  bool head_done = false;
  bool stopped = false;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  // One call per header line, for every head: interim 1xx heads come before the final one.
  void on_header_line(std::string_view line) {
    if (head_done) return;  // trailers
    if (line.starts_with("HTTP/")) {
      head = Head{};
      auto space = line.find(' ');
      if (space != std::string_view::npos) {
        auto code = line.substr(space + 1);
        std::from_chars(code.data(), code.data() + code.size(), head.status);
      }
      return;
    }
    if (base::trim(line).empty()) {
      if (head.status >= 100 && head.status < 200) return;
      head_done = true;
      if (handlers.on_head && handlers.on_head(head) == Flow::Stop) stopped = true;
      return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {
      head.headers.back().second.append(" ").append(base::trim(line));
      return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    head.headers.emplace_back(std::string(base::trim(line.substr(0, colon))),
                              std::string(base::trim(line.substr(colon + 1))));
  }

  std::string message(CURLcode code) const {
    std::string text = curl_easy_strerror(code);
    std::string_view detail(error_buffer.data());
    if (!detail.empty()) text.append(": ").append(base::trim(detail));
    return text;
  }
};

size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.on_header_line(std::string_view(data, size * count));
  return transfer.stopped ? 0 : size * count;
}

size_t body_callback(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.handlers.on_body && transfer.handlers.on_body(std::string_view(data, size * count)) == Flow::Stop) {
    transfer.stopped = true;
    return 0;
  }
  return size * count;
}

size_t read_callback(char* buffer, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::uint64_t left = transfer.source->size - transfer.sent;
  if (left == 0) return 0;
  const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(left, size * count));
  auto got = transfer.source->read(buffer, capacity);
  if (!got) {
    transfer.source_error = std::move(got.error());
    return CURL_READFUNC_ABORT;
  }
  if (*got == 0 || *got > capacity) {
    transfer.source_error = "the body ended after " + std::to_string(transfer.sent) + " of " +
                            std::to_string(transfer.source->size) + " bytes";
    return CURL_READFUNC_ABORT;
  }
  transfer.sent += *got;
  return *got;
}

// libcurl calls this often while data moves and about once a second while it waits.
int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (!transfer.stop.stop_requested()) return 0;
  if (transfer.head_done) transfer.stopped = true;
  return 1;
}

bool is_bodied_method(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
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

std::optional<std::string_view> Head::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equals_ignoring_case(key, name)) return std::string_view(value);
  return std::nullopt;
}

std::string_view Head::content_type() const { return header("Content-Type").value_or(std::string_view()); }

std::expected<StreamEnd, TransportError> stream(const Request& request, const StreamHandlers& handlers) {
  if (auto allowed = url::check_transport(request.url); !allowed) return std::unexpected(TransportError{allowed.error()});
  auto parts = url::parse(request.url);
  if (!parts) return std::unexpected(TransportError{parts.error()});
  if (parts->scheme != "http" && parts->scheme != "https")
    return std::unexpected(TransportError{"unsupported URL scheme: " + parts->scheme});
  if (auto checked = check_request(request); !checked) return std::unexpected(TransportError{checked.error()});

  global_init();
  Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(TransportError{"could not create an HTTP transfer"});
  auto headers = header_list(request.headers);
  if (!headers) return std::unexpected(TransportError{headers.error()});

  Transfer transfer{handlers, request.stop};
  const std::string* body = request.body ? &*request.body : nullptr;
  static const std::string empty_body;
  if (request.body_source) {
    if (body != nullptr || !is_bodied_method(request.method) || !request.body_source->read)
      return std::unexpected(TransportError{"refused: a body source goes with POST, PUT or PATCH and no other body"});
    transfer.source = &*request.body_source;
  } else if (body == nullptr && is_bodied_method(request.method)) {
    body = &empty_body;
  }

  Options options{easy.get()};
  options.set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_PATH_AS_IS, 1L)  // the path is sent as the caller wrote it
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)  // a proxy's CONNECT answer is not the reply's head
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()))
      .set(CURLOPT_ERRORBUFFER, transfer.error_buffer.data())
      .set(CURLOPT_HTTPHEADER, headers->get())
      .set(CURLOPT_HEADERFUNCTION, &header_callback)
      .set(CURLOPT_HEADERDATA, &transfer)
      .set(CURLOPT_WRITEFUNCTION, &body_callback)
      .set(CURLOPT_WRITEDATA, &transfer);
  if (request.stop.stop_possible()) {
    options.set(CURLOPT_NOPROGRESS, 0L)
        .set(CURLOPT_XFERINFOFUNCTION, &progress_callback)
        .set(CURLOPT_XFERINFODATA, &transfer);
  }
  // A proxy from the environment must never carry loopback traffic off the machine.
  if (url::is_loopback_host(parts->host)) options.set(CURLOPT_PROXY, "");
  if (request.connect_limit) options.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit->count()));
  if (request.method == "HEAD") {
    options.set(CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && body == nullptr) {
    options.set(CURLOPT_HTTPGET, 1L);
  } else {
    options.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (body != nullptr) {
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()))
        .set(CURLOPT_POSTFIELDS, body->data());
  }
  if (transfer.source != nullptr) {
    options.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.source->size))
        .set(CURLOPT_READFUNCTION, &read_callback)
        .set(CURLOPT_READDATA, &transfer);
  }
  if (options.failed != CURLE_OK) return std::unexpected(TransportError{transfer.message(options.failed)});

  CURLcode code = curl_easy_perform(easy.get());
  if (transfer.source_error) return std::unexpected(TransportError{"request body: " + *transfer.source_error});
  if (!transfer.head_done) {
    if (code == CURLE_OK) return std::unexpected(TransportError{"the reply had no head"});
    if (code == CURLE_ABORTED_BY_CALLBACK && transfer.stop.stop_requested())
      return std::unexpected(TransportError{"stopped before the reply arrived"});
    return std::unexpected(TransportError{transfer.message(code), code == CURLE_OPERATION_TIMEDOUT});
  }
  StreamEnd end{std::move(transfer.head)};
  end.stopped = transfer.stopped;
  // A handler's Stop surfaces as a write error, or as the time limit when the limit ran
  // out while the stopping piece was handed over: either way the caller chose the end.
  if (code != CURLE_OK && !transfer.stopped) end.body_error = transfer.message(code);
  return end;
}

std::expected<Response, TransportError> exchange(const Request& request) {
  Response response;
  StreamHandlers handlers{.on_head = {}, .on_body = [&](std::string_view bytes) {
                            response.body.append(bytes);
                            return Flow::Continue;
                          }};
  auto end = stream(request, handlers);
  if (!end) return std::unexpected(std::move(end.error()));
  static_cast<Head&>(response) = std::move(static_cast<Head&>(*end));
  response.body_error = std::move(end->body_error);
  return response;
}

}  // namespace base::http
