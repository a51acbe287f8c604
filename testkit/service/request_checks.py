"""Checks of the requests the verification-service double receives.

Everything here reads a request as the wire carries it: header values, strict multipart layout,
the RSA-wrapped request key, AES-GCM sealed payloads and the salted payload hashes. Each check
appends a readable line to a list of violations instead of raising, so one request can show
every fault it has.
"""

import base64
import binascii
import hashlib
import json
import re

from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

UUID_UPPER = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
KEY_CHARS = re.compile(r"^[A-Za-z0-9]+$")
LANGUAGES = ("en", "vi", "fil", "idn")
DOCUMENT_TYPES = ("idr", "passport", "dlr", "tinidr", "umidr")
JSON_CONTENT_TYPE = "application/json; charset=utf-8"
MULTIPART_PREFIX = "multipart/form-data; boundary="
NONCE_SIZE = 12
TAG_SIZE = 16


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


def file_hash(identifier, data, constant):
    """The salted payload hash: SHA-256 of payload ‖ hex(SHA-256(identifier)) ‖ constant."""
    salt = sha256_hex(identifier.encode("utf-8")) + constant
    return sha256_hex(bytes(data) + salt.encode("utf-8"))


def header_text(value):
    """http.server hands header values over as Latin-1; give back the UTF-8 text sent."""
    if value is None:
        return None
    try:
        return value.encode("latin-1").decode("utf-8")
    except (UnicodeEncodeError, UnicodeDecodeError):
        return value


def strict_b64decode(text):
    """Standard base64 with padding, no line breaks or other characters; None when invalid."""
    if not isinstance(text, str):
        return None
    try:
        return base64.b64decode(text.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError, ValueError):
        return None


def key_id(key_text):
    """A short fingerprint of a request key for the log (the key itself is never logged)."""
    return sha256_hex(key_text.encode("utf-8"))[:16]


def open_sealed(key_text, sealed):
    """Opens nonce ‖ ciphertext ‖ tag with the key text's UTF-8 bytes; None when it fails."""
    if sealed is None or len(sealed) < NONCE_SIZE + TAG_SIZE:
        return None
    try:
        return AESGCM(key_text.encode("utf-8")).decrypt(sealed[:NONCE_SIZE], sealed[NONCE_SIZE:], None)
    except Exception:  # wrong key length, failed authentication
        return None


class Checker:
    """Collects the findings of one request."""

    def __init__(self, overrides):
        # overrides: lower-case header name -> expected value, or None to skip that header.
        self.overrides = overrides or {}
        self.violations = []
        self.notes = []

    def violation(self, text):
        self.violations.append(text)

    def note(self, text):
        self.notes.append(text)

    def expect_header(self, headers, name, expected, fixed=False):
        """The header must be present with the expected value; `fixed`: host headers cannot
        change it (the JSON content type is set after them)."""
        lname = name.lower()
        if lname in self.overrides and not fixed:
            expected = self.overrides[lname]
            if expected is None:
                return headers.get(lname)
        value = headers.get(lname)
        if value is None:
            self.violation(f'missing header "{name}"')
        elif value != expected:
            self.violation(f'header "{name}" is "{value}", expected "{expected}"')
        return value

    def expect_header_in(self, headers, name, allowed):
        lname = name.lower()
        if lname in self.overrides:
            return self.expect_header(headers, name, self.overrides[lname])
        value = headers.get(lname)
        if value is None:
            self.violation(f'missing header "{name}"')
        elif value not in allowed:
            self.violation(f'header "{name}" is "{value}", expected one of {", ".join(allowed)}')
        return value

    def require_header(self, headers, name):
        """The header must be present (any value, also empty)."""
        lname = name.lower()
        value = headers.get(lname)
        if lname in self.overrides and self.overrides[lname] is not None:
            return self.expect_header(headers, name, self.overrides[lname])
        if value is None:
            self.violation(f'missing header "{name}"')
        return value

    # --- request key and sealed payloads ------------------------------------------------------

    def unwrap_key(self, private_key, wrapped, session_id):
        """RSA PKCS#1 v1.5 unwrap of "encrypt_key"; checks the key text's form."""
        raw = strict_b64decode(wrapped)
        if raw is None:
            self.violation('"encrypt_key" is not standard base64')
            return None
        try:
            key_bytes = private_key.decrypt(raw, padding.PKCS1v15())
        except Exception:
            self.violation('"encrypt_key" does not unwrap with the session\'s RSA key (PKCS#1 v1.5)')
            return None
        try:
            key_text = key_bytes.decode("utf-8")
        except UnicodeDecodeError:
            self.violation("the unwrapped request key is not UTF-8 text")
            return None
        if len(key_bytes) != 32:
            self.violation(f"the request key is {len(key_bytes)} bytes, expected 32 (AES-256)")
        if not KEY_CHARS.match(key_text):
            self.violation("the request key holds characters other than ASCII letters and digits")
        # The key ends with the identifier's last 8 letters and digits when it holds that many;
        # otherwise all 32 characters are random.
        tail = "".join(ch for ch in (session_id or "") if ch.isascii() and ch.isalnum())
        if len(tail) >= 8 and not key_text.endswith(tail[-8:]):
            self.violation("the request key does not end with the last 8 letters and digits of the session identifier")
        return key_text

    def open_payload(self, key_text, sealed, what):
        plain = open_sealed(key_text, sealed)
        if plain is None:
            self.violation(f"{what}: the sealed bytes do not open with the request key (AES-GCM)")
        return plain

    def check_hash(self, field, what, received, identifier, plain, constant):
        record = {"field": field, "of": what, "received": received, "ok": False}
        if received is None:
            self.violation(f'{what}: no "{field}" field')
            record["expected"] = file_hash(identifier, plain, constant)
            return record
        expected = file_hash(identifier, plain, constant)
        record["expected"] = expected
        record["ok"] = received == expected
        if not record["ok"]:
            self.violation(f'"{field}" of {what} does not match the payload')
        return record


# --- multipart ------------------------------------------------------------------------------

DISPOSITION = re.compile(r'^Content-Disposition: form-data; name="([^"]*)"(?:; filename="([^"]*)")?$')
DISPOSITION_LOOSE = re.compile(r'name="([^"]*)"(?:;\s*filename="([^"]*)")?', re.IGNORECASE)


def boundary_of(checker, headers, body):
    """The multipart boundary: from "Content-Type" when it names one, else from the body."""
    content_type = headers.get("content-type")
    override = checker.overrides.get("content-type", "") if "content-type" in checker.overrides else ""
    if content_type is not None and content_type.startswith(MULTIPART_PREFIX):
        boundary = content_type[len(MULTIPART_PREFIX):]
        if not UUID_UPPER.match(boundary):
            checker.violation(f'multipart boundary "{boundary}" is not a new upper-case UUID')
        return boundary
    if "content-type" in checker.overrides:
        checker.expect_header(headers, "Content-Type", override)
    elif content_type is None:
        checker.violation('missing header "Content-Type"')
    else:
        checker.violation(f'header "Content-Type" is "{content_type}", expected "{MULTIPART_PREFIX}<boundary>"')
    first = body.split(b"\r\n", 1)[0]
    if first.startswith(b"--"):
        return first[2:].decode("latin-1").removesuffix("--")
    return None


def parse_multipart(checker, body, boundary):
    """Strict reading of the writer's layout; returns a list of parts or None."""
    if boundary is None:
        checker.violation("multipart: no boundary")
        return None
    delim = b"--" + boundary.encode("latin-1")
    closing_only = delim + b"--\r\n"
    if body == closing_only:
        return []
    if not body.startswith(delim + b"\r\n"):
        checker.violation("multipart: the body does not start with the boundary line")
        return None
    closing = b"\r\n" + delim + b"--\r\n"
    if body.endswith(closing):
        inner = body[len(delim) + 2:-len(closing)]
    else:
        checker.violation("multipart: the body does not end with the closing delimiter line")
        end = body.rfind(b"\r\n" + delim + b"--")
        if end < 0:
            return None
        inner = body[len(delim) + 2:end]
    parts = []
    for index, chunk in enumerate(inner.split(b"\r\n" + delim + b"\r\n")):
        head, sep, content = chunk.partition(b"\r\n\r\n")
        if not sep:
            checker.violation(f"multipart: part {index} has no empty line after its headers")
            continue
        lines = head.decode("utf-8", "replace").split("\r\n")
        match = DISPOSITION.match(lines[0])
        if not match:
            checker.violation(f'multipart: part {index} has a malformed disposition line "{lines[0]}"')
            match = DISPOSITION_LOOSE.search(lines[0])
            if not match:
                continue
        name, filename = match.group(1), match.group(2)
        part = {"name": name, "filename": filename, "content_type": None, "data": content}
        if filename is None:
            if len(lines) != 1:
                checker.violation(f'multipart: field "{name}" has extra header lines')
        else:
            if len(lines) != 2 or not lines[1].startswith("Content-Type: "):
                checker.violation(f'multipart: file part "{name}" lacks its single "Content-Type" line')
            else:
                part["content_type"] = lines[1][len("Content-Type: "):]
        parts.append(part)
    return parts


def field_text(checker, part):
    try:
        return part["data"].decode("utf-8")
    except UnicodeDecodeError:
        checker.violation(f'multipart: field "{part["name"]}" is not UTF-8 text')
        return None


# --- JSON forms -----------------------------------------------------------------------------

def json_compact(value, escape_slash=True, ensure_ascii=False):
    text = json.dumps(value, ensure_ascii=ensure_ascii, separators=(",", ":"))
    if escape_slash:
        text = text.replace("/", "\\/")
    return text.encode("utf-8")


def json_variants(value):
    """The serialisations a client's JSON writer may have produced for a value, most likely first."""
    seen = []
    for escape in (True, False):
        for ascii_only in (False, True):
            data = json_compact(value, escape, ascii_only)
            if data not in seen:
                seen.append(data)
    return seen


def parse_json_object(checker, data, what):
    try:
        value = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        checker.violation(f"{what} is not JSON text")
        return None
    if not isinstance(value, dict):
        checker.violation(f"{what} is not a JSON object")
        return None
    return value


def is_jpeg(data):
    return len(data) >= 4 and data[:3] == b"\xff\xd8\xff" and data[-2:] == b"\xff\xd9"
