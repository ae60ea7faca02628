#!/usr/bin/env python3
"""A scripted stand-in for the service that answers with big replies, for
bench/replies.sh: many instances, many deployments, a long build log.

    replies_server.py INSTANCES DEPLOYMENTS LOG_LINES

Listens on 127.0.0.1 on a free port, prints "Listening on http://HOST:PORT"
and answers until it is stopped. Every reply is made once at start, so the
server costs the same for every client it is compared with."""
import http.server
import json
import sys


def instance(i):
    short = "%08x" % (0x3F9C0000 + i)
    return {
        "id": i + 1, "instance_id": short + "5d1e4c7a9b2f", "user_id": 1,
        "name": "site-%d" % i if i % 3 == 0 else "", "sku_id": None,
        "status": "running", "error": {"String": "", "Valid": False}, "tier": "free",
        "properties": {"container_id": "", "port": 0, "active_deployment_id": 2,
                       "idle_timeout": 0, "last_request_at": "", "claim_token_hash": "",
                       "claim_expires_at": "", "service_ref": "", "connection_info": "",
                       "type": "static", "size": ""},
        "created_at": "2026-12-15T23:24:%02dZ" % (i % 60),
        "deleted_at": None,
    }


def deployment(i):
    return {
        "id": i + 1, "instance_id": 1, "commit_sha": "%040x" % (i * 7919),
        "image_tag": "", "container_port": 0,
        "status": "live" if i == 0 else "superseded",
        "build_log": {"String": "Received 4 files (1872 bytes)", "Valid": True},
        "created_at": "2026-12-15T23:24:05Z",
        "finished_at": {"Time": "2026-12-15T23:24:06Z", "Valid": True},
    }


def build_log(lines):
    # Package installs and test runs: coloured status words, long lines.
    parts = []
    for i in range(lines):
        parts.append("\x1b[32m[%6d]\x1b[0m Installing pkg-%05d (1.%d.%d) ... \x1b[1mdone\x1b[0m %d ms\n"
                     % (i + 1, i % 40000, i % 17, i % 5, i % 97))
    return "".join(parts)


def main():
    instances, deployments, log_lines = (int(a) for a in sys.argv[1:4])
    replies = {
        "/api/v1/instances": json.dumps([instance(i) for i in range(instances)]),
        "/api/v1/instances/blog/deployments":
            json.dumps([deployment(i) for i in range(deployments)]),
        "/api/v1/instances/blog/deployments/5/logs":
            json.dumps({"logs": build_log(log_lines), "status": "live"}),
    }
    replies = {path: body.encode() for path, body in replies.items()}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            body = replies.get(self.path.split("?")[0])
            status = 200
            if body is None:
                status, body = 404, b'{"error":"not found"}'
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("Listening on http://127.0.0.1:%d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
