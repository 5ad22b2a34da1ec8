/*
 * Answers for an installer script and a one-line network status, and can keep a demo installer in
 * a file next to its digest. The installer path first answers 404; publishing registers another
 * handler for the same method and path, so it counts on the later registration winning and belongs
 * after install_vezazarud_routes. The demo runs from disk to network: the script is written if the
 * file is absent, read back, hashed, its digest stored, and those same bytes published.
 */
#include "devservice/vezazarud_routes.h"

#include <memory>

#include "base/atomic_file.h"
#include "base/sha256.h"
#include "devservice/demo_release.h"

namespace devservice {

namespace {

// Installs a provider stand-in that answers the subcommands the application runs. Its
// markers are those of the published installer, so the application's check passes.
constexpr std::string_view kDemoInstaller = R"SCRIPT(#!/bin/bash
# Vezazarud provider installer (stand-in for local demos).
# Provider bundle: io.vezazarud.provider
# VEZAZARUD_DESIGNATED_REQUIREMENT='identifier "io.vezazarud.provider" and certificate leaf[subject.OU] = "V7ZR4KD2QX"'
set -euo pipefail
: "${COORD_URL:?COORD_URL is not set}"
root="$HOME/.vezazarud"
echo "Installing the Vezazarud provider into $root"
mkdir -p "$root/bin" "$root/models"
cat >"$root/bin/vezazarud.new" <<PROVIDER
#!/bin/bash
# Vezazarud provider (demo). Coordinator: $COORD_URL
root="\$HOME/.vezazarud"
case "\${1:-} \${2:-}" in
  "status "*)
    echo "vezazarud 0.1.0-demo"
    echo "coordinator: $COORD_URL"
    curl -fsS -m 5 "$COORD_URL/v1/status" 2>/dev/null || echo "network: unreachable"
    if [ -f "\$root/provider.pid" ] && kill -0 "\$(cat "\$root/provider.pid")" 2>/dev/null; then echo "provider: running"; else echo "provider: stopped"; fi ;;
  "models list")
    printf '['; sep=""; for m in "\$root"/models/*; do [ -e "\$m" ] || continue; printf '%s"%s"' "\$sep" "\$(basename "\$m")"; sep=","; done; echo ']' ;;
  "models download")
    mkdir -p "\$root/models"; echo "downloaded \$3" >"\$root/models/\$(echo "\$3" | tr / _)"; echo "model \$3 is ready" ;;
  "start "*)
    nohup "\$0" serve --foreground >/dev/null 2>&1 &
    echo \$! >"\$root/provider.pid"; echo "provider started" ;;
  "stop "*)
    if [ -f "\$root/provider.pid" ]; then kill "\$(cat "\$root/provider.pid")" 2>/dev/null || true; rm -f "\$root/provider.pid"; fi
    echo "provider stopped" ;;
  "serve "*)
    while sleep 1; do :; done ;;
  *) echo "usage: vezazarud status|models list --json|models download ID|start --all|stop" >&2; exit 2 ;;
esac
PROVIDER
chmod 0755 "$root/bin/vezazarud.new"
mv "$root/bin/vezazarud.new" "$root/bin/vezazarud"
echo "downloading provider components" >&2
printf 'progress 50%%\rprogress 100%%\n' >&2
echo "Vezazarud provider installed: $root/bin/vezazarud"
)SCRIPT";

Reply not_published() {
  return Reply{.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "no installer published\n"};
}

}  // namespace

void install_vezazarud_routes(Server& server) {
  server.handle("GET", std::string(kVezazarudInstallerPath), [](const RecordedRequest&) { return not_published(); });
  server.handle("GET", "/vezazarud/v1/status", [](const RecordedRequest&) {
    return Reply{.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = "network: demo, 1 provider online\n"};
  });
}

void publish_vezazarud_installer(Server& server, std::string script) {
  // The handler holds a shared pointer, so copying the handler does not copy the script. The text
  // is const, so requests can read it at the same time without a lock; each reply gets its own
  // copy.
  auto published = std::make_shared<const std::string>(std::move(script));
  server.handle("GET", std::string(kVezazarudInstallerPath), [published](const RecordedRequest&) {
    return Reply{.status = 200, .headers = {{"Content-Type", "text/x-shellscript"}}, .body = *published};
  });
}

std::string demo_vezazarud_installer() { return std::string(kDemoInstaller); }

std::expected<std::string, std::string> publish_demo_vezazarud_installer(Server& server,
                                                                         const std::filesystem::path& file) {
  std::error_code ec;
  // A file that exists is left alone, so edits made to it survive a restart. The error_code
  // overload does not throw: a failed check counts as no file and leads to the write.
  if (!std::filesystem::exists(file, ec)) {
    auto written = base::write_file_atomic(file, kDemoInstaller, 0644, {.create_parents_mode = 0700});
    if (!written) return std::unexpected(written.error().message);
  }
  // What is on disk is what is served and pinned.
  auto script = read_whole(file);
  if (!script) return std::unexpected(script.error());
  // An empty file would otherwise be published with the digest of no bytes at all.
  if (script->empty()) return std::unexpected(file.string() + " is empty");
  const std::string digest = base::sha256::hex_of(*script);
  std::filesystem::path digest_file = file;
  // Appends to the whole name instead of replacing the extension: install.sh gives
  // install.sh.sha256.
  digest_file += ".sha256";
  // The file gets a trailing newline; the digest returned to the caller has none.
  if (auto written = base::write_file_atomic(digest_file, digest + "\n", 0644); !written) {
    return std::unexpected(written.error().message);
  }
  // Publishing comes last, so a failure in any step above leaves the route as it was. The script
  // is moved away here, which is why the digest had to be taken earlier.
  publish_vezazarud_installer(server, std::move(*script));
  return digest;
}

}  // namespace devservice
