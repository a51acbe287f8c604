#!/usr/bin/python3
"""Local double of the verification service, for tests and the demo.

A real HTTP server on 127.0.0.1 (ephemeral port unless --port is given). It prints
"PORT <n>" as its first line on standard output, then serves:

  POST /init_session, /ocr, /check_chip, /qrcode, /face/liveness, /dmp/liveness/v3
       (also below a path prefix, e.g. /api/v1/ocr)
  GET  /images/<name>        result images for download
  /__control/...             log, scenario, config, release, reset (see README.md)

Every request is checked (headers, multipart layout, request key, sealed payloads, payload
hashes) and logged with its violations; answers come from scripted scenarios or, without one,
from a plausible success answer. See README.md beside this file.
"""

import argparse
import copy
import datetime
import ipaddress
import json
import os
import secrets
import socket
import ssl
import string
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import NameOID

import endpoint_checks
import replies
from request_checks import UUID_UPPER, Checker, header_text, key_id

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_HASH_CONSTANT = "TVX-HASH10"
SESSION_ALPHABET = string.ascii_letters + string.digits

ENDPOINTS = (
    ("/init_session", endpoint_checks.check_init),
    ("/ocr", endpoint_checks.check_ocr),
    ("/check_chip", endpoint_checks.check_chip),
    ("/qrcode", endpoint_checks.check_qr),
    ("/face/liveness", endpoint_checks.check_liveness_full),
    ("/dmp/liveness/v3", endpoint_checks.check_liveness_standalone),
)


def endpoint_of(path):
    for name, check in ENDPOINTS:
        if path == name or path.endswith(name):
            return name, check
    return None, None


def default_config(args):
    return {
        "api_key": args.api_key,              # expected "api-key"; None: any non-empty value
        "client_uuid": None,                  # expected "client_uuid"; None: any value
        "hash_constant": args.hash_constant,  # never written to the log or returned
        "expect_headers": {},                 # header -> expected value, or null to skip it
        "public_key": "pkcs1",                # form handed out by /init_session by default
        "accept_unknown_sessions": False,
        "reject_violations": False,           # answer 400 with a "detail" body on violations
    }


class State:
    """Everything the handlers share; every access holds `lock`."""

    def __init__(self, args):
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.args = args
        if args.key_file:
            with open(args.key_file, "rb") as f:
                self.private_key = serialization.load_pem_private_key(f.read(), password=None)
        else:
            self.private_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        public = self.private_key.public_key()
        self.public_der = {
            "pkcs1": public.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.PKCS1),
            "spki": public.public_bytes(serialization.Encoding.DER,
                                        serialization.PublicFormat.SubjectPublicKeyInfo),
            # A well-formed public key the client cannot use: elliptic curve where RSA is required.
            "ec": ec.generate_private_key(ec.SECP256R1()).public_key().public_bytes(
                serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo),
        }
        self.reset()

    def reset(self):
        for gate in getattr(self, "holds", {}).values():
            gate.set()         # answers still held go out
        self.holds = {}        # hold name -> Event, set once released
        self.config = default_config(self.args)
        self.log = []
        self.scenario = {}     # key -> {"always": step or None, "queue": [[step, remaining], ...]}
        self.traces = set()
        self.sessions = {}     # session id -> {"api_key", "client_uuid", "sealed"}
        self.image_attempts = {}

    def next_step(self, key):
        """The scripted step for a scenario key, consuming queued steps; None: default answer."""
        slot = self.scenario.get(key)
        if not slot:
            return None, None
        while slot["queue"]:
            step, remaining = slot["queue"][0]
            slot["queue"][0][1] = remaining - 1
            if remaining - 1 <= 0:
                slot["queue"].pop(0)
            slot["used"] += 1
            return step, slot["used"] - 1
        if slot["always"] is not None:
            slot["used"] += 1
            return slot["always"], slot["used"] - 1
        return None, None

    def hold(self, name):
        """The gate of a hold, closed until released; made on first mention."""
        gate = self.holds.get(name)
        if gate is None:
            gate = self.holds[name] = threading.Event()
        return gate

    def close_holds(self, steps):
        """A hold a new script names is closed again if an earlier release left it open."""
        for step in steps:
            name = step.get("hold") if isinstance(step, dict) else None
            if isinstance(name, str) and name and self.holds.get(name, threading.Event()).is_set():
                self.holds[name] = threading.Event()

    def set_scenario(self, script):
        for key, value in script.items():
            if value is None:
                self.scenario.pop(key, None)
                continue
            self.close_holds(value if isinstance(value, list) else [value])
            slot = {"always": None, "queue": [], "used": 0}
            if isinstance(value, list):
                for step in value:
                    if not isinstance(step, dict):
                        raise ValueError(f"scenario step of {key} is not an object")
                    slot["queue"].append([step, int(step.get("times", 1))])
            elif isinstance(value, dict):
                slot["always"] = value
            else:
                raise ValueError(f"scenario of {key} is neither an object nor a list")
            self.scenario[key] = slot


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ServiceDouble/1"
    state: State = None

    def log_message(self, fmt, *args):
        if self.state.args.verbose:
            sys.stderr.write("double: " + (fmt % args) + "\n")

    # --- plumbing ---------------------------------------------------------------------------

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send_bytes(self, status, body, content_type="application/json", extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def send_json(self, status, value):
        self.send_bytes(status, json.dumps(value, ensure_ascii=False).encode("utf-8"))

    def setup(self):
        self.tls_failed = False
        if isinstance(self.request, ssl.SSLSocket):
            try:  # here, in the connection's thread, not in the accept loop
                self.request.settimeout(10)
                self.request.do_handshake()
                self.request.settimeout(None)
            except (ssl.SSLError, OSError):
                self.tls_failed = True  # a client that does not trust the certificate: nothing to answer
        super().setup()

    def handle(self):
        if not self.tls_failed:
            super().handle()

    def base_url(self):
        host = self.headers.get("Host") or f"127.0.0.1:{self.server.server_address[1]}"
        scheme = "https" if isinstance(self.request, ssl.SSLSocket) else "http"
        return f"{scheme}://{host}"

    def hold(self, name):
        if not name:
            return
        with self.state.lock:
            gate = self.state.hold(name)
        while not gate.wait(0.05) and not self.state.stop.is_set():
            pass

    def wait(self, milliseconds):
        if milliseconds and milliseconds > 0:
            self.state.stop.wait(milliseconds / 1000.0)

    # --- dispatch ---------------------------------------------------------------------------

    def do_GET(self):
        url = urlsplit(self.path)
        if url.path.startswith("/__control/"):
            return self.control("GET", url)
        if "/images/" in url.path:
            self.read_body()
            return self.image(url.path)
        self.read_body()
        name, _ = endpoint_of(url.path)
        with self.state.lock:
            self.state.log.append({"index": len(self.state.log), "time": time.time(), "method": "GET",
                                   "path": url.path, "endpoint": name, "ok": False, "notes": [],
                                   "violations": [f"GET {url.path}: the service paths take POST"
                                                  if name else f"unknown path {url.path}"]})
        self.send_json(405 if name else 404, {"detail": "Method Not Allowed" if name else "Not Found"})

    def do_POST(self):
        url = urlsplit(self.path)
        body = self.read_body()
        if url.path.startswith("/__control/"):
            return self.control("POST", url, body)
        name, check = endpoint_of(url.path)
        if name is None:
            with self.state.lock:
                self.state.log.append({"index": len(self.state.log), "time": time.time(), "method": "POST",
                                       "path": url.path, "endpoint": None, "ok": False, "notes": [],
                                       "violations": [f"unknown path {url.path}"]})
            return self.send_json(404, {"detail": "Not Found"})
        self.endpoint(name, check, url.path, body)

    # --- service endpoints ------------------------------------------------------------------

    def collect_headers(self, checker):
        pairs = [(k, header_text(v)) for k, v in self.headers.items()]
        headers = {}
        for name, value in pairs:
            lname = name.lower()
            if lname in headers:
                checker.violation(f'header "{name}" sent more than once')
            headers[lname] = value
        return pairs, headers

    def check_common(self, checker, headers):
        checker.expect_header(headers, "device-type", "ios")
        checker.expect_header(headers, "sdk-version", "4.1.0")
        trace = headers.get("x-sdk-trace-values")
        if trace is None:
            checker.violation('missing header "x-sdk-trace-values"')
        else:
            if not UUID_UPPER.match(trace):
                checker.violation(f'header "x-sdk-trace-values" "{trace}" is not an upper-case UUID')
            if trace in self.state.traces:
                checker.violation(f'header "x-sdk-trace-values" "{trace}" was already used by an earlier request')
            self.state.traces.add(trace)

    def endpoint(self, name, check, path, body):
        state = self.state
        with state.lock:
            config = copy.deepcopy(state.config)
            checker = Checker({k.lower(): v for k, v in config["expect_headers"].items()})
            pairs, headers = self.collect_headers(checker)
            entry = {
                "index": len(state.log),
                "time": time.time(),
                "method": "POST",
                "path": path,
                "endpoint": name,
                "headers": headers,
                "header_list": [[k, v] for k, v in pairs],
                "body_size": len(body),
            }
            self.check_common(checker, headers)
            ctx = endpoint_checks.Context(state, config, checker, headers, body, entry)
            try:
                key_text = check(ctx)
            except Exception as error:  # a request shape no check foresaw: report, still answer
                checker.violation(f"the double could not read the request: {type(error).__name__}: {error}")
                key_text = None
            if key_text is not None:
                entry["request_key_id"] = key_id(key_text)
            step, step_index = state.next_step(name)
            if name == "/init_session" and ctx.new_session is not None:
                sid, sealed_form = ctx.new_session, replies.public_key_form(step, config)
                chosen = (step or {}).get("session_id")
                if chosen is not None:  # the scenario names the session's identifier
                    state.sessions[chosen] = state.sessions.pop(sid)
                    sid = ctx.new_session = entry["session_id"] = chosen
                # Only an RSA key in one of its two forms can seal; with any other the client cannot.
                state.sessions[sid]["sealed"] = sealed_form in ("pkcs1", "spki")
            try:
                reply = replies.build(name, step, ctx, self.base_url(), state, key_text)
            except (ValueError, TypeError, KeyError) as error:
                checker.violation(f"scenario error: {error}")
                reply = replies.Reply(500, json.dumps({"detail": f"double: {error}"}).encode())
            if config["reject_violations"] and checker.violations and step is None:
                reply = replies.Reply(400, json.dumps({"detail": "; ".join(checker.violations)}).encode())
            entry["reply"] = reply.summary(step_index)
            entry["violations"] = checker.violations
            entry["notes"] = checker.notes
            entry["ok"] = not checker.violations
            state.log.append(entry)
        self.answer(reply)

    def answer(self, reply):
        self.hold(reply.hold)
        self.wait(reply.delay_ms)
        if reply.drop == "close":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        try:
            if reply.drop == "partial":
                self.send_response(reply.status)
                self.send_header("Content-Type", reply.content_type)
                self.send_header("Content-Length", str(len(reply.body) + 64))
                self.end_headers()
                self.wfile.write(reply.body[: len(reply.body) // 2])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if reply.status == 304:  # no body, and no body fields: the client keeps its own
                self.send_response(304)
                for name, value in reply.headers.items():
                    self.send_header(name, value)
                self.end_headers()
                return
            self.send_bytes(reply.status, reply.body, reply.content_type, reply.headers)
        except (BrokenPipeError, ConnectionResetError, OSError):
            self.close_connection = True

    # --- result images ----------------------------------------------------------------------

    def image(self, path):
        state = self.state
        name = path.rsplit("/images/", 1)[1]
        with state.lock:
            attempt = state.image_attempts.get(path, 0)
            state.image_attempts[path] = attempt + 1
            step, step_index = state.next_step(path)
            if step is None:
                step, step_index = state.next_step("/images")
            request_headers = {k.lower(): header_text(v) for k, v in self.headers.items()}
            try:
                reply = replies.image(name, step, HERE, request_headers)
            except (ValueError, TypeError, KeyError) as error:
                reply = replies.Reply(500, json.dumps({"detail": f"double: {error}"}).encode())
            entry = {"index": len(state.log), "time": time.time(), "method": "GET", "path": path,
                     "endpoint": "/images", "attempt": attempt,
                     "headers": request_headers,
                     "violations": [], "notes": [], "ok": True, "reply": reply.summary(step_index)}
            state.log.append(entry)
        self.answer(reply)

    # --- control ----------------------------------------------------------------------------

    def control(self, method, url, body=b""):
        state = self.state
        what = url.path[len("/__control/"):]
        try:
            if method == "GET" and what == "log":
                since = int(parse_qs(url.query).get("since", ["0"])[0])
                with state.lock:
                    entries = copy.deepcopy(state.log[since:])
                return self.send_json(200, entries)
            if method == "GET" and what == "health":
                return self.send_json(200, {"ok": True})
            if method == "GET" and what == "public_key":
                return self.send_json(200, {form: replies.b64(der) for form, der in state.public_der.items()})
            if method == "GET" and what == "sessions":
                with state.lock:
                    return self.send_json(200, copy.deepcopy(state.sessions))
            if method == "POST" and what == "scenario":
                script = json.loads(body.decode("utf-8") or "{}")
                if not isinstance(script, dict):
                    raise ValueError("scenario is not a JSON object")
                with state.lock:
                    state.set_scenario(script)
                return self.send_json(200, {"ok": True})
            if method == "POST" and what == "config":
                update = json.loads(body.decode("utf-8") or "{}")
                if not isinstance(update, dict):
                    raise ValueError("config is not a JSON object")
                with state.lock:
                    unknown = [k for k in update if k not in state.config]
                    if unknown:
                        raise ValueError(f"unknown config keys: {', '.join(unknown)}")
                    state.config.update(update)
                return self.send_json(200, {"ok": True})
            if method == "POST" and what == "release":
                request = json.loads(body.decode("utf-8") or "{}")
                name = request.get("hold") if isinstance(request, dict) else None
                if not isinstance(name, str) or not name:
                    raise ValueError("release needs the name of a hold")
                with state.lock:
                    state.hold(name).set()
                return self.send_json(200, {"ok": True})
            if method == "POST" and what == "reset":
                with state.lock:
                    state.reset()
                return self.send_json(200, {"ok": True})
            if method == "POST" and what == "shutdown":
                self.send_json(200, {"ok": True})
                state.stop.set()
                threading.Thread(target=self.server.shutdown, daemon=True).start()
                return None
            return self.send_json(404, {"error": f"unknown control {method} {what}"})
        except (ValueError, UnicodeDecodeError) as error:
            return self.send_json(400, {"error": str(error)})


def make_tls_files(directory):
    """A certificate authority made for this run (ca.pem) and a server certificate it signs for
    127.0.0.1 and localhost (server.pem, server-key.pem), written into `directory`."""
    now = datetime.datetime.now(datetime.timezone.utc)

    def certificate(subject, issuer, public_key, signing_key, extensions):
        builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(public_key)
                   .serial_number(x509.random_serial_number())
                   .not_valid_before(now - datetime.timedelta(minutes=5))
                   .not_valid_after(now + datetime.timedelta(days=2)))
        for extension, critical in extensions:
            builder = builder.add_extension(extension, critical=critical)
        return builder.sign(signing_key, hashes.SHA256())

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "service double test authority")])
    ca = certificate(ca_name, ca_name, ca_key.public_key(), ca_key, [
        (x509.BasicConstraints(ca=True, path_length=0), True),
        (x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                       data_encipherment=False, key_agreement=False, key_cert_sign=True, crl_sign=True,
                       encipher_only=False, decipher_only=False), True),
        (x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key()), False),
    ])
    server_key = ec.generate_private_key(ec.SECP256R1())
    server = certificate(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]), ca_name,
                         server_key.public_key(), ca_key, [
        (x509.BasicConstraints(ca=False, path_length=None), True),
        (x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                                      x509.DNSName("localhost")]), False),
        (x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), False),
        (x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), False),
    ])
    paths = {name: os.path.join(directory, name) for name in ("ca.pem", "server.pem", "server-key.pem")}
    with open(paths["ca.pem"], "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(paths["server.pem"], "wb") as f:
        f.write(server.public_bytes(serialization.Encoding.PEM))
    with open(paths["server-key.pem"], "wb") as f:
        f.write(server_key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                         serialization.NoEncryption()))
    return paths


def new_session_id():
    return "".join(secrets.choice(SESSION_ALPHABET) for _ in range(24))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--hash-constant", default=os.environ.get("TVX_HASH_CONSTANT", DEFAULT_HASH_CONSTANT),
                        help="10-character constant mixed into the payload hashes")
    parser.add_argument("--api-key", default=None, help='expected "api-key" (default: any non-empty value)')
    parser.add_argument("--key-file", default=None, help="RSA-2048 private key (PEM); default: a new key per run")
    parser.add_argument("--tls-dir", default=None,
                        help="serve https: make a test certificate authority and a server certificate "
                             "for 127.0.0.1 in this folder (ca.pem is the one to trust)")
    parser.add_argument("--watch-stdin", action="store_true", help="exit when standard input reaches its end")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    if len(args.hash_constant) != 10:
        parser.error("the hash constant must have 10 characters")

    state = State(args)
    Handler.state = state
    endpoint_checks.new_session_id = new_session_id
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.tls_dir:
        paths = make_tls_files(args.tls_dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(paths["server.pem"], paths["server-key.pem"])
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    sys.stdout.write(f"PORT {server.server_address[1]}\n")
    sys.stdout.flush()

    if args.watch_stdin:
        def watch():
            try:
                while sys.stdin.buffer.read(4096):
                    pass
            except OSError:
                pass
            state.stop.set()
            server.shutdown()
        threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        state.stop.set()
        server.server_close()


if __name__ == "__main__":
    main()
