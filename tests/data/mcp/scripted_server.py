#!/usr/bin/env python3
"""A small tool server speaking newline-delimited JSON-RPC on stdin/stdout, for tests.

Flags change how it behaves:
  --banner            print a line that is not JSON before anything else
  --stderr            write to standard error in pieces (only complete lines count)
  --init-error        answer initialize with a JSON-RPC error
  --no-tools-list     never answer tools/list
  --stubborn          ignore SIGTERM and the end of standard input
  --grandchild        leave a process behind that keeps the output pipes open
  --tools N           offer N tools (default 2)
  --pidfile PATH      write the server's pid there
Tools: echo (returns its arguments as text), fail (an isError result), raw (a result
without content), slow (never answers), quit (exits at once), grow (adds a tool and
announces the list change), progress (sends a progress notification first).
"""
import json
import os
import signal
import sys
import time

args = sys.argv[1:]
flag = lambda name: name in args


def value(name, default):
    return args[args.index(name) + 1] if name in args else default


tool_count = int(value("--tools", "2"))
if flag("--pidfile"):
    with open(value("--pidfile", ""), "w") as f:
        f.write(str(os.getpid()))
if flag("--stubborn"):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if flag("--grandchild") and os.fork() == 0:
    time.sleep(60)
    os._exit(0)


def send(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def tools():
    out = [{"name": "echo", "description": "echoes", "inputSchema": {"type": "object"}, "extra": 1},
           {"name": "fail"}]
    out += [{"name": "t%d" % k} for k in range(2, tool_count)]
    return out[:tool_count]


if flag("--banner"):
    print("starting up, not JSON", flush=True)
if flag("--stderr"):
    sys.stderr.write("half a ")
    sys.stderr.flush()
    sys.stderr.write("line\n   \nlast without newline")
    sys.stderr.flush()

for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    message = json.loads(line)
    method, ident = message.get("method"), message.get("id")
    if method == "initialize":
        if flag("--init-error"):
            send({"jsonrpc": "2.0", "id": ident, "error": {"code": -32001, "message": "not today"}})
        else:
            send({"jsonrpc": "2.0", "id": ident, "result": {"echoParams": message.get("params")}})
    elif method == "tools/list":
        if not flag("--no-tools-list"):
            send({"jsonrpc": "2.0", "id": ident, "result": {"tools": tools()}})
    elif method == "tools/call":
        name, arguments = message["params"]["name"], message["params"].get("arguments")
        if name == "echo":
            send({"jsonrpc": "2.0", "id": ident,
                  "result": {"content": [{"type": "text", "text": json.dumps(arguments)}], "isError": False}})
        elif name == "fail":
            send({"jsonrpc": "2.0", "id": ident,
                  "result": {"content": [{"type": "text", "text": "boom"}], "isError": True}})
        elif name == "raw":
            send({"jsonrpc": "2.0", "id": ident, "result": {"value": 1}})
        elif name == "quit":
            os._exit(0)
        elif name == "grow":
            tool_count += 1
            send({"jsonrpc": "2.0", "id": ident, "result": {"content": []}})
            send({"jsonrpc": "2.0", "method": "notifications/tools/list_changed"})
        elif name == "progress":
            send({"jsonrpc": "2.0", "method": "notifications/progress", "params": {"progress": 1}})
            send({"jsonrpc": "2.0", "method": "notifications/other"})
            send({"jsonrpc": "2.0", "id": ident, "result": {"content": "done"}})
        elif name == "slow":
            pass
        else:
            send({"jsonrpc": "2.0", "id": ident, "error": {"code": -32602, "message": "unknown tool " + name}})

if flag("--stubborn"):
    while True:
        time.sleep(1)
