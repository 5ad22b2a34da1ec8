#!/usr/bin/env python3
# The stand-in browser's debugging port: answers /json/version on 127.0.0.1 at the port
# of its --remote-debugging-port argument until it is ended.
import http.server, json, sys

args = sys.argv[1:]
port = int(next(a.split("=", 1)[1] for a in args if a.startswith("--remote-debugging-port=")))

class Version(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/json/version":
            self.send_error(404)
            return
        body = json.dumps({"Browser": "FakeBrowser/1.0", "Protocol-Version": "1.3",
                           "webSocketDebuggerUrl": "ws://127.0.0.1:%d/devtools/browser/fake" % port}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

http.server.HTTPServer(("127.0.0.1", port), Version).serve_forever()
