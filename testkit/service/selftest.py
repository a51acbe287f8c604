#!/usr/bin/python3
"""Self-test of the verification-service double: starts one double and drives it with requests
built here from the wire rules (http.client, cryptography), then reads its control log."""

import base64
import hashlib
import http.client
import json
import os
import secrets
import string
import subprocess
import sys
import threading
import unittest
import uuid

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = os.path.dirname(os.path.abspath(__file__))
API_KEY = "test-api-key"
CONSTANT = "SELFTEST10"
ALPHABET = string.ascii_letters + string.digits
JPEG_FRONT = open(os.path.join(HERE, "images", "video_face.jpg"), "rb").read()
JPEG_BACK = open(os.path.join(HERE, "images", "compared_face.jpg"), "rb").read()


def salted_hash(data):
    salt = hashlib.sha256(API_KEY.encode()).hexdigest() + CONSTANT
    return hashlib.sha256(data + salt.encode()).hexdigest()


def seal(key, data):
    nonce = os.urandom(12)
    return nonce + AESGCM(key.encode()).encrypt(nonce, data, None)


def open_reply(key, text):
    raw = base64.b64decode(text.replace(b'"', b""), validate=True)
    return AESGCM(key.encode()).decrypt(raw[:12], raw[12:], None)


class Multipart:
    def __init__(self):
        self.boundary = str(uuid.uuid4()).upper()
        self.body = b""

    def field(self, name, value):
        self.body += (f"--{self.boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n"
                      f"{value}\r\n").encode()
        return self

    def file(self, name, filename, mime, data):
        self.body += (f"--{self.boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; "
                      f"filename=\"{filename}\"\r\nContent-Type: {mime}\r\n\r\n").encode() + data + b"\r\n"
        return self

    def finish(self):
        return self.body + f"--{self.boundary}--\r\n".encode()


class DoubleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "service_double.py"),
                                     "--watch-stdin", "--hash-constant", CONSTANT],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = cls.proc.stdout.readline().decode()
        assert line.startswith("PORT "), line
        cls.port = int(line.split()[1])

    @classmethod
    def tearDownClass(cls):
        cls.proc.stdin.close()
        cls.proc.wait(timeout=10)
        cls.proc.stdout.close()

    def setUp(self):
        self.control("POST", "reset")

    # --- plumbing ---------------------------------------------------------------------------

    def raw(self, method, path, body=b"", headers=None, timeout=10):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, resp.read(), resp
        finally:
            conn.close()

    def control(self, method, what, value=None):
        body = json.dumps(value).encode() if value is not None else b""
        status, data, _ = self.raw(method, "/__control/" + what, body)
        self.assertEqual(status, 200, data)
        return json.loads(data)

    def log(self):
        return self.control("GET", "log")

    def common(self, **extra):
        h = {"device-type": "ios", "sdk-version": "4.1.0", "x-sdk-trace-values": str(uuid.uuid4()).upper()}
        h.update(extra)
        return {k: v for k, v in h.items() if v is not None}

    def open_session(self, **step):
        if step:
            self.control("POST", "scenario", {"/init_session": [step]})
        body = json.dumps({"memory": 7.5, "model": "x86_64|6.1|Apple", "nfc_support": False}).encode()
        headers = self.common(**{"api-key": API_KEY, "client_uuid": "client-1", "trans-type": "REGISTER_EID",
                                 "Content-Type": "application/json; charset=utf-8"})
        status, data, _ = self.raw("POST", "/init_session", body, headers)
        self.assertEqual(status, 200)
        answer = json.loads(data)
        self.sid = answer["session-id"]
        self.public_key = answer.get("public_key")
        return answer

    def session_headers(self, **extra):
        h = self.common(**{"session-id": self.sid, "api-key": API_KEY, "lang": "vi", "trans-type": "REGISTER_EID"})
        h.update(extra)
        return {k: v for k, v in h.items() if v is not None}

    def new_key(self):
        return "".join(secrets.choice(ALPHABET) for _ in range(24)) + self.sid[-8:]

    def wrap(self, key):
        public = serialization.load_der_public_key(base64.b64decode(self.public_key))
        return base64.b64encode(public.encrypt(key.encode(), padding.PKCS1v15())).decode()

    def ocr(self, sides=("Front.jpg", "Back.jpg"), sealed=True, key=None, hash_of=None, **headers):
        key = key or (self.new_key() if sealed else None)
        form = Multipart()
        if sealed:
            form.field("encrypt_key", self.wrap(key))
        for name in sides:
            jpeg = JPEG_FRONT if name == "Front.jpg" else JPEG_BACK
            form.file("files", name, "image/jpeg", seal(key, jpeg) if sealed else jpeg)
            form.field("files_hash", salted_hash(hash_of or jpeg))
        h = self.session_headers(**{"document-type": "idr", "country": "vi", "mobie": "true",
                                    "cache-control": "no-cache",
                                    "Content-Type": "multipart/form-data; boundary=" + form.boundary})
        if len(sides) == 1:
            h["side-type"] = "front"
        h.update(headers)
        h = {k: v for k, v in h.items() if v is not None}
        status, data, resp = self.raw("POST", "/ocr", form.finish(), h)
        return key, status, data

    # --- session ----------------------------------------------------------------------------

    def test_session_answer_and_clean_request(self):
        answer = self.open_session()
        self.assertEqual(answer["code"], "200")
        der = base64.b64decode(answer["public_key"])
        self.assertEqual(serialization.load_der_public_key(der).key_size, 2048)
        entry = self.log()[-1]
        self.assertEqual(entry["violations"], [])
        self.assertEqual(entry["payload"]["model"], "x86_64|6.1|Apple")

    def test_public_key_forms(self):
        self.assertNotIn("public_key", self.open_session(public_key="none"))
        self.assertEqual(self.open_session(public_key="empty")["public_key"], "")
        spki = self.open_session(public_key="spki")["public_key"]
        self.assertEqual(spki, self.control("GET", "public_key")["spki"])

    def test_header_faults_are_recorded(self):
        self.open_session()
        cases = [
            ({"device-type": None}, 'missing header "device-type"'),
            ({"device-type": "android"}, 'header "device-type" is "android"'),
            ({"sdk-version": "4.0.0"}, 'header "sdk-version" is "4.0.0"'),
            ({"x-sdk-trace-values": str(uuid.uuid4())}, "not an upper-case UUID"),
            ({"lang": "de"}, 'header "lang" is "de"'),
            ({"country": "en"}, 'header "country" is "en"'),
            ({"mobie": None}, 'missing header "mobie"'),
            ({"trans-type": "TRANSACTION"}, 'header "trans-type" is "TRANSACTION"'),
            ({"session-id": "nope"}, "names no session"),
            ({"api-key": "other"}, 'header "api-key" is "other"'),
            ({"side-type": "back"}, "side-type"),
        ]
        for change, expected in cases:
            with self.subTest(change=change):
                self.ocr(sides=("Back.jpg",), **change)
                violations = self.log()[-1]["violations"]
                self.assertTrue(any(expected in v for v in violations), violations)

    def test_trace_value_reuse_is_recorded(self):
        self.open_session()
        trace = str(uuid.uuid4()).upper()
        self.ocr(**{"x-sdk-trace-values": trace})
        self.ocr(**{"x-sdk-trace-values": trace})
        first, second = self.log()[-2:]
        self.assertEqual(first["violations"], [])
        self.assertTrue(any("already used" in v for v in second["violations"]))

    # --- document recognition ---------------------------------------------------------------

    def test_sealed_ocr_verifies_and_reply_opens_with_request_key(self):
        self.open_session()
        self.control("POST", "scenario", {"/ocr": [{"quote": True}]})
        key, status, data = self.ocr()
        self.assertEqual(status, 200)
        self.assertTrue(data.startswith(b'"') and data.endswith(b'"'))
        self.assertEqual(json.loads(open_reply(key, data))["code"], "200")
        entry = self.log()[-1]
        self.assertEqual(entry["violations"], [])
        self.assertTrue(entry["sealed"])
        self.assertEqual([c["ok"] for c in entry["hash_checks"]], [True, True])
        self.assertEqual(entry["payload"]["sides"], ["Front.jpg", "Back.jpg"])
        self.assertEqual(entry["reply"]["sealed_with_key_id"], entry["request_key_id"])

    def test_wrong_hash_and_unsealed_payload_are_flagged(self):
        self.open_session()
        self.ocr(hash_of=b"something else")
        self.assertIn('"files_hash" of Front.jpg does not match the payload', self.log()[-1]["violations"])
        self.ocr(sealed=False)
        self.assertIn("payload sent unsealed although the session handed out a public key",
                      self.log()[-1]["violations"])

    def test_side_order_and_passport(self):
        self.open_session()
        self.ocr(sides=("Back.jpg", "Front.jpg"))
        self.assertTrue(any("out of order" in v for v in self.log()[-1]["violations"]))
        self.ocr(sides=("Front.jpg",), **{"document-type": "passport", "side-type": None})
        self.assertEqual(self.log()[-1]["violations"], [])

    # --- liveness ---------------------------------------------------------------------------

    def liveness(self, names, mode, full=True, sealed=True, video=False):
        key = self.new_key() if sealed else None
        form = Multipart()
        if sealed:
            form.field("encrypt_key", self.wrap(key))
        for name in names:
            data = b"\x00\x00\x00\x18ftypmp42" if video else JPEG_FRONT
            form.field("video_hash" if video else "selfies_hash", salted_hash(data))
            form.file(name, "video.mp4" if video else "selfie.jpg", "video/mp4" if video else "image/jpeg",
                      seal(key, data) if sealed else data)
        h = self.session_headers(**{"auto": "true", "face-scan-mode": str(mode),
                                    "trans-type": "REGISTER_EID" if full else "TRANSACTION",
                                    "Content-Type": "multipart/form-data; boundary=" + form.boundary})
        path = "/face/liveness" if full else "/dmp/liveness/v3"
        status, data, _ = self.raw("POST", path, form.finish(), h)
        return key, status, data

    def test_liveness_layouts(self):
        self.open_session()
        key, status, data = self.liveness(["selfies", "selfies", "near_face"], 2)
        self.assertEqual(json.loads(open_reply(key, data))["liveness"]["is_live"], "true")
        self.assertEqual(self.log()[-1]["violations"], [])
        self.assertEqual(self.log()[-1]["payload"]["media_sha256"],
                         [hashlib.sha256(JPEG_FRONT).hexdigest()] * 3)
        self.liveness(["video"], 1, video=True)
        self.assertEqual(self.log()[-1]["violations"], [])
        self.assertEqual(self.log()[-1]["payload"]["media_head"], [b"\x00\x00\x00\x18ftypmp42".hex()])
        self.liveness(["selfies", "near_face", "selfies"], 2)
        self.assertTrue(any("near_face" in v for v in self.log()[-1]["violations"]))
        _, status, data = self.liveness(["selfies", "selfies"], 0, full=False, sealed=False)
        self.assertEqual(json.loads(data)["code"], "200")
        self.assertEqual(self.log()[-1]["violations"], [])
        self.liveness(["selfies", "selfies"], 0, full=False, sealed=True)
        self.assertTrue(any("standalone liveness stays plain" in v for v in self.log()[-1]["violations"]))

    # --- chip and QR ------------------------------------------------------------------------

    def json_call(self, path, body, **extra):
        h = self.session_headers(**{"Content-Type": "application/json; charset=utf-8"})
        h.update(extra)
        return self.raw("POST", path, json.dumps(body).encode(), h)

    def test_chip_sealed_and_plain(self):
        self.open_session()
        chip = {"dg1": "YWJj", "face": base64.b64encode(JPEG_FRONT).decode(), "qrcode": "1|2|3|4|5"}
        plain = json.dumps(chip, separators=(",", ":")).encode()
        key = self.new_key()
        body = {"files_hash": salted_hash(plain), "encrypt_key": self.wrap(key),
                "data": base64.b64encode(seal(key, plain)).decode()}
        status, data, _ = self.json_call("/check_chip", body, Accept="application/json")
        self.assertEqual(json.loads(open_reply(key, data))["valid"], True)
        entry = self.log()[-1]
        self.assertEqual(entry["violations"], [])
        self.assertEqual(entry["payload"]["face"], "base64 JPEG")
        self.open_session(public_key="none")
        body = dict(chip, files_hash=salted_hash(plain.replace(b"/", b"\\/")))
        status, data, _ = self.json_call("/check_chip", body, Accept="application/json")
        self.assertEqual(json.loads(data)["errorCode"], "0")
        self.assertEqual(self.log()[-1]["violations"], [])

    def test_qr_sealed_and_plain(self):
        self.open_session()
        text = "079099001234|123/456|NGUYEN VAN AN|01021990|Nam"
        plain = json.dumps({"qrcode": text}, separators=(",", ":")).replace("/", "\\/").encode()
        key = self.new_key()
        body = {"qrcode_hash": salted_hash(plain), "encrypt_key": self.wrap(key),
                "data": base64.b64encode(seal(key, plain)).decode()}
        _, data, _ = self.json_call("/qrcode", body)
        self.assertEqual(json.loads(open_reply(key, data))["errorCode"], "0")
        self.assertEqual(self.log()[-1]["violations"], [])
        self.assertEqual(self.log()[-1]["payload"]["qrcode"], text)
        self.open_session(public_key="empty")
        self.json_call("/qrcode", {"qrcode_hash": salted_hash(plain), "qrcode": text})
        self.assertEqual(self.log()[-1]["violations"], [])
        self.json_call("/qrcode", {"qrcode_hash": salted_hash(b"x"), "qrcode": text})
        self.assertTrue(any("does not match" in v for v in self.log()[-1]["violations"]))

    # --- scenarios --------------------------------------------------------------------------

    def test_scripted_statuses_and_bodies(self):
        self.open_session(public_key="none")
        self.control("POST", "scenario", {"/ocr": [
            {"status": 502, "empty": True},
            {"status": 400, "preset": "generic_detail"},
            {"status": 500, "preset": "html"},
            {"status": 200, "preset": "terminate_403"},
            {"status": 200, "merge": {"code": "1001", "data": None}},
        ]})
        results = [self.ocr(sealed=False)[1:] for _ in range(6)]
        self.assertEqual(results[0], (502, b""))
        self.assertEqual(json.loads(results[1][1]), {"detail": "Something went wrong"})
        self.assertEqual(results[2][0], 500)
        self.assertIn(b"502 Bad Gateway", results[2][1])
        self.assertEqual(json.loads(results[3][1])["code"], "403")
        merged = json.loads(results[4][1])
        self.assertEqual(merged["code"], "1001")
        self.assertNotIn("data", merged)
        self.assertEqual(json.loads(results[5][1])["code"], "200")  # queue used up: default answer

    def test_delay_and_dropped_connections(self):
        self.open_session()
        self.control("POST", "scenario", {"/qrcode": [{"delay_ms": 1500}, {"drop": True}, {"drop": "partial"}]})
        with self.assertRaises(TimeoutError):
            self.raw("POST", "/qrcode", b"{}", self.session_headers(), timeout=0.2)
        with self.assertRaises(http.client.RemoteDisconnected):
            self.raw("POST", "/qrcode", b"{}", self.session_headers())
        with self.assertRaises(http.client.IncompleteRead):
            self.raw("POST", "/qrcode", b"{}", self.session_headers())
        drops = [e["reply"]["drop"] for e in self.log()[-3:]]
        self.assertEqual(drops, [None, "close", "partial"])

    def test_held_answers_wait_for_their_release(self):
        self.open_session(public_key="none")
        self.control("POST", "scenario", {"/qrcode": [{"hold": "qr"}, {"hold": "qr"}]})
        results = []

        def call():
            results.append(self.raw("POST", "/qrcode", b"{}", self.session_headers())[0])

        caller = threading.Thread(target=call)
        caller.start()
        while not [e for e in self.log() if e["endpoint"] == "/qrcode"]:
            pass
        # Logged but held: other calls are still answered meanwhile.
        self.assertEqual(self.raw("GET", "/__control/health")[0], 200)
        self.assertEqual(results, [])
        self.assertEqual(self.log()[-1]["reply"]["hold"], "qr")
        self.control("POST", "release", {"hold": "qr"})
        caller.join()
        self.assertEqual(results, [200])
        # A new script closes a released hold again; a reset lets a held answer go.
        self.control("POST", "scenario", {"/qrcode": {"hold": "qr"}})
        caller = threading.Thread(target=call)
        caller.start()
        while len([e for e in self.log() if e["endpoint"] == "/qrcode"]) < 2:
            pass
        self.assertEqual(results, [200])
        self.control("POST", "reset")
        caller.join()
        self.assertEqual(len(results), 2)
        status, _, _ = self.raw("POST", "/__control/release", b"{}")
        self.assertEqual(status, 400)

    def test_image_fails_then_succeeds(self):
        self.control("POST", "scenario", {"/images/video_face.jpg": [{"drop": True, "times": 2}]})
        for _ in range(2):
            with self.assertRaises(http.client.RemoteDisconnected):
                self.raw("GET", "/images/video_face.jpg")
        status, data, resp = self.raw("GET", "/images/video_face.jpg")
        self.assertEqual((status, data, resp.getheader("Content-Type")), (200, JPEG_FRONT, "image/jpeg"))
        self.assertEqual([e["attempt"] for e in self.log()], [0, 1, 2])
        status, _, _ = self.raw("GET", "/images/missing.jpg")
        self.assertEqual(status, 404)

    def test_image_cache_headers_and_revalidation(self):
        headers = {"Cache-Control": "max-age=60", "ETag": '"v1"', "Last-Modified": "Mon, 07 Dec 2026 10:00:00 GMT"}
        self.control("POST", "scenario", {"/images/video_face.jpg": {"headers": headers, "conditional": True}})
        status, data, resp = self.raw("GET", "/images/video_face.jpg")
        self.assertEqual((status, data, resp.getheader("Cache-Control"), resp.getheader("ETag")),
                         (200, JPEG_FRONT, "max-age=60", '"v1"'))
        cases = [({"If-None-Match": '"v1"'}, 304), ({"If-None-Match": '"v0", "v1"'}, 304),
                 ({"If-None-Match": '"v2"'}, 200), ({"If-Modified-Since": headers["Last-Modified"]}, 304),
                 ({"If-None-Match": '"v2"', "If-Modified-Since": headers["Last-Modified"]}, 200)]
        for request_headers, expected in cases:
            status, data, resp = self.raw("GET", "/images/video_face.jpg", headers=request_headers)
            self.assertEqual(status, expected, request_headers)
            self.assertEqual(data, b"" if expected == 304 else JPEG_FRONT)
            if expected == 304:
                self.assertEqual(resp.getheader("ETag"), '"v1"')
        self.assertEqual([e["reply"]["status"] for e in self.log()], [200] + [c[1] for c in cases])
        self.assertEqual(self.log()[1]["headers"]["if-none-match"], '"v1"')

    def test_prefixed_path_and_host_header_overrides(self):
        self.open_session()
        self.control("POST", "config", {"expect_headers": {"device-type": "linux", "lang": None}})
        form = Multipart()
        key = self.new_key()
        form.field("encrypt_key", self.wrap(key))
        form.file("files", "Front.jpg", "image/jpeg", seal(key, JPEG_FRONT))
        form.field("files_hash", salted_hash(JPEG_FRONT))
        h = self.session_headers(**{"device-type": "linux", "lang": "xx", "country": "xx", "document-type": "dlr",
                                    "mobie": "true", "cache-control": "no-cache", "side-type": "front",
                                    "Content-Type": "multipart/form-data; boundary=" + form.boundary})
        status, data, _ = self.raw("POST", "/api/v1/ocr", form.finish(), h)
        self.assertEqual(status, 200)
        entry = self.log()[-1]
        self.assertEqual((entry["endpoint"], entry["violations"]), ("/ocr", []))

    def test_host_content_type_replacing_the_multipart_one(self):
        self.open_session()
        self.ocr(sides=("Back.jpg",), **{"Content-Type": "text/x-host"})
        self.assertTrue(any('header "Content-Type" is "text/x-host"' in v for v in self.log()[-1]["violations"]))
        self.control("POST", "config", {"expect_headers": {"Content-Type": "text/x-host"}})
        self.ocr(sides=("Back.jpg",), **{"Content-Type": "text/x-host"})
        entry = self.log()[-1]
        self.assertEqual(entry["violations"], [])
        self.assertEqual(entry["payload"]["sides"], ["Back.jpg"])  # boundary read from the body

    def test_reject_violations_and_unreadable_requests(self):
        self.open_session()
        self.control("POST", "config", {"reject_violations": True})
        status, data, _ = self.raw("POST", "/qrcode", b"[1, 2]", self.session_headers())
        self.assertEqual(status, 400)
        self.assertIn("not a JSON object", json.loads(data)["detail"])
        status, data, _ = self.raw("POST", "/check_chip", b'{"encrypt_key": 5, "data": []}', self.session_headers())
        self.assertEqual(status, 400)
        self.assertTrue(any('"encrypt_key" is not a string' in v for v in self.log()[-1]["violations"]))

    def test_error_presets(self):
        self.open_session(public_key="none")
        self.control("POST", "scenario", {"/qrcode": {"status": 401, "preset": "numeric_code"},
                                          "/check_chip": {"preset": "service_error"},
                                          "/face/liveness": {"status": 503, "preset": "not_utf8"}})
        status, data, _ = self.json_call("/qrcode", {})
        self.assertEqual((status, json.loads(data)), (401, {"code": 403, "message": "numeric code"}))
        _, data, _ = self.json_call("/check_chip", {})
        self.assertEqual(json.loads(data)["errorCode"], "E_CHIP")
        status, data, _ = self.raw("POST", "/face/liveness", b"", self.session_headers())
        self.assertEqual(status, 503)
        with self.assertRaises(UnicodeDecodeError):
            data.decode("utf-8")

    def test_wrong_method_and_unknown_path_are_logged(self):
        self.assertEqual(self.raw("GET", "/ocr")[0], 405)
        self.assertEqual(self.raw("POST", "/nowhere", b"{}")[0], 404)
        self.assertEqual([e["violations"] for e in self.log()],
                         [["GET /ocr: the service paths take POST"], ["unknown path /nowhere"]])

    def test_control_rejects_unknown_config(self):
        status, data, _ = self.raw("POST", "/__control/config", b'{"nope": 1}')
        self.assertEqual(status, 400)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=1).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
