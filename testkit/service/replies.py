"""Answers of the verification-service double: default success answers, error presets and the
scripted steps of a scenario (status, body, sealing, quoting, hold, delay, dropped connection)."""

import base64
import copy
import json
import os
import re
import secrets
import string
import time

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from request_checks import key_id

KEY_ALPHABET = string.ascii_letters + string.digits
IMAGE_NAME = re.compile(r"^[A-Za-z0-9_.-]+$")


def b64(data):
    return base64.b64encode(data).decode("ascii")


def seal(key_text, plain):
    nonce = os.urandom(12)
    return nonce + AESGCM(key_text.encode("utf-8")).encrypt(nonce, plain, None)


def deep_merge(base, extra):
    for key, value in extra.items():
        if value is None:
            base.pop(key, None)
        elif isinstance(value, dict) and isinstance(base.get(key), dict):
            deep_merge(base[key], value)
        else:
            base[key] = copy.deepcopy(value)
    return base


class Reply:
    def __init__(self, status=200, body=b"", content_type="application/json"):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = {}
        self.hold = None        # name of the hold the answer waits behind
        self.delay_ms = 0
        self.drop = None
        self.sealed = None      # None, "request key", "wrong key", "garbage"
        self.quoted = False
        self.key_id = None
        self.notes = []

    def summary(self, step_index):
        return {"status": self.status, "scripted_step": step_index, "sealed": self.sealed,
                "quoted": self.quoted, "hold": self.hold, "delay_ms": self.delay_ms, "drop": self.drop,
                "size": len(self.body), "sealed_with_key_id": self.key_id, "notes": self.notes}


# --- default answers ------------------------------------------------------------------------

def public_key_form(step, config):
    return (step or {}).get("public_key", config["public_key"])


def session_answer(session_id, key_form, state):
    answer = {
        "code": "200",
        "message": "Success",
        "session-id": session_id,
        "sdk_config": {
            "is_show_ekyc_result": True,
            "ekyc_flow": 0,
            "liveness_type": 0,
            "is_skip_nfc": False,
            "show_guide": 3,
            "show_action_step": True,
            "disable_liveness": False,
            "show_switch_animation": 1,
            "show_logo": 1,
            "show_switch_button": 0,
            "show_exit_dialog": 1,
            "scan_qr_mode": 1,
            "language": 1,
            "show_label_step": 1,
            "nfc_retry_limit": 3,
            "document_capture_delay": 1500,
            "wide_shot_devices": [],
            "limit": 5,
            "font_path": {"regular": "DejaVuSans", "medium": "DejaVuSans", "bold": "DejaVuSans-Bold"},
            "enable_tracing": False,
            "block_screenshot": False,
        },
        "on_device_model_config": {
            "blur": True,
            "detection": True,
            "face_quality": True,
            "eye_closed": False,
            "brightness": 2,
        },
        "expires_at": float(int(time.time()) + 1800),
    }
    if key_form in state.public_der:
        answer["public_key"] = b64(state.public_der[key_form])
    elif key_form == "empty":
        answer["public_key"] = ""
    elif key_form == "invalid":
        answer["public_key"] = "not a key"
    elif key_form != "none":
        raise ValueError(f"unknown public key form {key_form}")
    return answer


def ocr_answer():
    def entry(key, value, score="0.99"):
        return {"key": key, "name": key, "value": value, "score": score, "locale": "vn"}
    return {
        "code": "200",
        "message": "Success",
        "data": [
            entry("ID", "079099001234"),
            entry("Name", "NGUYEN VAN AN"),
            entry("Date of birth", "01/02/1990"),
            entry("Sex", "Nam"),
            entry("Nationality", "Việt Nam"),
            entry("Expired Date", "01/02/2030"),
            entry("Type", "8"),
            entry("Address", "12 Le Loi, Ben Nghe, Quan 1, TP Ho Chi Minh"),
            entry("Issue Date", "15/06/2021"),
            entry("MRZ", "IDVNM0990012344079099001234<<0\n9002018M3002016VNM<<<<<<<<<<<6\nNGUYEN<<VAN<AN<<<<<<<<<<<<<<<<"),
        ],
        "total_data": [],
        "warning_data": [],
        "errorCode": "0",
        "errorMessage": "",
    }


def chip_answer():
    return {
        "errorCode": "0",
        "errorMessage": "",
        "valid": True,
        "verifyCode": 0,
        "verifyMessage": "Chip data verified",
        "rar_request_id": "rar-" + secrets.token_hex(6),
        "data": [{"key": "ID", "name": "ID", "value": "079099001234", "score": "1.0", "locale": "vn"}],
    }


def qr_answer():
    return {"errorCode": "0", "errorMessage": "", "code": "0", "message": "Success"}


def liveness_answer(base_url):
    return {
        "code": "200",
        "message": "Success",
        "liveness": {"code": "200", "message": "Live face", "warning": "", "is_live": "true",
                     "spoof_prob": "0.02", "need_to_review": "false", "is_deepfake": "false",
                     "deepfake_prob": "0.01"},
        "face_match": {"code": "200", "message": "Matched", "warning": "", "isMatch": "true",
                       "similarity": "97.5"},
        "public_url": base_url + "/images/public_face.jpg",
        "video_face_url": base_url + "/images/video_face.jpg",
        "compared_face_url": base_url + "/images/compared_face.jpg",
        "is_complete_session": True,
    }


def default_answer(name, ctx, base_url, state, step):
    if name == "/init_session":
        return session_answer(ctx.new_session, public_key_form(step, ctx.config), state)
    if name == "/ocr":
        return ocr_answer()
    if name == "/check_chip":
        return chip_answer()
    if name == "/qrcode":
        return qr_answer()
    return liveness_answer(base_url)


# --- presets --------------------------------------------------------------------------------

def service_error(name):
    return {
        "/init_session": {"code": "500", "message": "Session could not be opened"},
        "/ocr": {"code": "1001", "message": "Cannot read the document"},
        "/check_chip": {"errorCode": "E_CHIP", "errorMessage": "Chip data rejected"},
        "/qrcode": {"errorCode": "5", "errorMessage": "Invalid QR"},
    }.get(name, {"code": "500", "message": "Liveness check failed"})


def preset(name, which):
    """(JSON value or raw bytes, content type) of a named error shape."""
    table = {
        "generic_detail": ({"detail": "Something went wrong"}, "application/json"),
        "error_body": ({"code": "E400", "errorCode": "E400", "message": "Bad request",
                        "errorMessage": "Bad request"}, "application/json"),
        "validation_detail": ({"detail": [{"loc": ["body", "files"], "msg": "field required",
                                           "type": "value_error.missing"}]}, "application/json"),
        "terminate_exit": ({"code": "200", "errorCode": "0", "action": "exit", "message": "Session closed",
                            "errorMessage": "Session closed"}, "application/json"),
        "numeric_code": ({"code": 403, "message": "numeric code"}, "application/json"),
        "terminate_403": ({"code": "403", "errorCode": "403", "message": "Forbidden",
                           "errorMessage": "Forbidden"}, "application/json"),
        "service_error": (service_error(name), "application/json"),
        "liveness_not_live": ({"code": "200", "message": "Success",
                               "liveness": {"code": "401", "message": "Not live", "is_live": "false"},
                               "face_match": {"code": "200", "isMatch": "false", "similarity": "12.0"}},
                              "application/json"),
        "html": (b"<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html"),
        "not_utf8": (b"\xff\xfe\x00\xd8bad", "application/octet-stream"),
        "not_json": (b"this is not json", "text/plain"),
        "empty": (b"", "application/json"),
    }
    if which not in table:
        raise ValueError(f"unknown preset {which}")
    return copy.deepcopy(table[which])


# --- building an answer ---------------------------------------------------------------------

def body_of(step):
    """(JSON value, raw bytes, content type) from a step's own body keys; all None when absent."""
    if "preset" in step:
        value, content_type = preset(step.get("_endpoint"), step["preset"])
        return (None, value, content_type) if isinstance(value, bytes) else (value, None, content_type)
    if "body" in step:
        return step["body"], None, None
    if "text" in step:
        return None, step["text"].encode("utf-8"), None
    if "base64" in step:
        return None, base64.b64decode(step["base64"]), None
    if step.get("empty"):
        return None, b"", None
    return None, None, None


def build(name, step, ctx, base_url, state, key_text):
    step = dict(step or {})
    step["_endpoint"] = name
    reply = Reply(int(step.get("status", 200)))
    value, raw, content_type = body_of(step)
    if value is None and raw is None:
        value = default_answer(name, ctx, base_url, state, step)
    if "merge" in step:
        if isinstance(value, dict):
            deep_merge(value, step["merge"])
        else:
            reply.notes.append("merge ignored: the body is not a JSON object")
    if value is not None:
        raw = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    reply.content_type = step.get("content_type", content_type or "application/json")

    mode = step.get("seal", "auto")
    if mode == "auto":
        mode = key_text is not None and value is not None and 200 <= reply.status < 300
    if mode is True and key_text is None:
        reply.notes.append("sealing asked for, but the request carried no usable key: sent plain")
        mode = False
    if mode is True:
        raw, reply.sealed, reply.key_id = b64(seal(key_text, raw)).encode(), "request key", key_id(key_text)
    elif mode == "wrong_key":
        other = "".join(secrets.choice(KEY_ALPHABET) for _ in range(32))
        raw, reply.sealed = b64(seal(other, raw)).encode(), "wrong key"
    elif mode == "garbage":
        raw, reply.sealed = b64(os.urandom(40)).encode(), "garbage"
    elif mode not in (False, None):
        raise ValueError(f"unknown seal mode {mode}")
    if step.get("quote"):
        raw, reply.quoted = b'"' + raw + b'"', True
    reply.body = raw
    apply_delivery(reply, step)
    return reply


def apply_delivery(reply, step):
    reply.headers = dict(step.get("headers", {}))
    reply.hold = step.get("hold")
    if reply.hold is not None and (not isinstance(reply.hold, str) or not reply.hold):
        raise ValueError(f"hold {reply.hold!r} is not a name")
    reply.delay_ms = int(step.get("delay_ms", 0))
    drop = step.get("drop")
    reply.drop = "close" if drop is True else drop
    if reply.drop not in (None, False, "close", "partial"):
        raise ValueError(f"unknown drop mode {drop}")
    if reply.drop is False:
        reply.drop = None


def not_modified(step, request_headers):
    """True when a `conditional` step's validators (its "ETag" / "Last-Modified" answer headers)
    match the request's "If-None-Match" / "If-Modified-Since": the answer is then a 304."""
    if not step or not step.get("conditional"):
        return False
    answer = {k.lower(): v for k, v in step.get("headers", {}).items()}
    asked_tag, asked_date = request_headers.get("if-none-match"), request_headers.get("if-modified-since")
    if asked_tag is not None:  # If-None-Match decides when it is present
        return "etag" in answer and answer["etag"] in [t.strip() for t in asked_tag.split(",")]
    return asked_date is not None and answer.get("last-modified") == asked_date


def image(name, step, here, request_headers=None):
    """Answer to GET /images/<name>: the image file of that name, or what the step says."""
    step = dict(step or {})
    if not_modified(step, request_headers or {}):
        reply = Reply(304, b"", None)
        apply_delivery(reply, step)
        return reply
    reply = Reply(int(step.get("status", 200)), b"", "image/jpeg")
    value, raw, content_type = body_of(step) if step else (None, None, None)
    if value is not None:
        raw = json.dumps(value).encode("utf-8")
        content_type = content_type or "application/json"
    if raw is None:
        served = step.get("image", name)
        path = os.path.join(here, "images", served)
        if 200 <= reply.status < 300 and IMAGE_NAME.match(served) and os.path.isfile(path):
            with open(path, "rb") as f:
                raw = f.read()
        elif 200 <= reply.status < 300:
            reply.status, raw, content_type = 404, b"<html><body>Not Found</body></html>", "text/html"
        else:
            raw = b""
    reply.body = raw
    reply.content_type = step.get("content_type", content_type or "image/jpeg")
    apply_delivery(reply, step)
    return reply
