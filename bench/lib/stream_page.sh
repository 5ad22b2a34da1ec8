# The streaming bench page and its probe, opened the one way: painted as the app would
# paint it here, served from a folder on a free port, shown in a WebKitGTK browser driven
# by WebKitWebDriver. Source it with `root` set, then call the functions in order.

# The page is painted as the app would paint it here: on the CPU when there is no GPU to
# render with (platform/gtk/page_painting.h), unless the variable is set already. Says
# which, naming the caller `$1`.
choose_page_painting() {
  local software
  if [ -z "${WEBKIT_SKIA_ENABLE_CPU_RENDERING+set}" ]; then
    case "${LIBGL_ALWAYS_SOFTWARE:-}" in ""|0|[nN]|[nN][oO]|[fF]|[fF][aA][lL][sS][eE]) software="" ;; *) software=1 ;; esac
    if [ -n "$software" ] || ! compgen -G "/dev/dri/renderD*" >/dev/null; then export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1; fi
  fi
  local painting="${WEBKIT_SKIA_ENABLE_CPU_RENDERING:+on the CPU}"
  echo "$1: the page is painted ${painting:-as WebKit chooses}"
}

# Serves folder `$2` and opens its page `$3` (a path with any query) in a browser session
# whose scripts may run `$4` ms, for the caller `$1`. Leaves `session` and `base_url` as
# the WebDriver helpers do, and stops the browser and the server on exit.
open_stream_page() {
  app="${WEBKIT_BROWSER:-/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser}"
  [ -x "$app" ] || { echo "$1: $app not installed" >&2; exit 1; }
  e2e_name="$1"
  source "$root/tests/e2e/lib/webdriver.sh"
  server_pid=""
  trap stop_stream_page EXIT
  port="$(free_port)"
  python3 -m http.server --bind 127.0.0.1 --directory "$2" "$port" >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do curl -s -m 2 -o /dev/null "http://127.0.0.1:$port/${3%%\?*}" && break; sleep 0.1; done
  start_driver
  create_session
  request POST "/session/$session/timeouts" "{\"script\": $4}" || fail "could not set the script time limit"
  request POST "/session/$session/url" "{\"url\":\"http://127.0.0.1:$port/$3\"}" || fail "could not open the page"
}

stop_stream_page() {
  stop_driver
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
}
