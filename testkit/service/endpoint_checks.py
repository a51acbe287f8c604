"""Per-endpoint checks of the verification-service double.

Each check reads the headers and body of one request, records what it found in the log entry
(`entry`) and every fault in the checker, and returns the request key text when the request
carried one that unwrapped (the double seals its answer with it).
"""

import hashlib

from request_checks import (DOCUMENT_TYPES, JSON_CONTENT_TYPE, LANGUAGES, boundary_of, field_text,
                            file_hash, is_jpeg, json_compact, json_variants, parse_json_object,
                            parse_multipart, strict_b64decode)

new_session_id = None  # set by the server: makes the identifier of a new session


class Context:
    def __init__(self, state, config, checker, headers, body, entry):
        self.state = state
        self.config = config
        self.checker = checker
        self.headers = headers
        self.body = body
        self.entry = entry
        self.session_id = None
        self.session = None
        self.new_session = None

    @property
    def api_key(self):
        return self.headers.get("api-key") or ""

    @property
    def constant(self):
        return self.config["hash_constant"]


def check_api_key(ctx, session):
    c, h = ctx.checker, ctx.headers
    expected = ctx.config["api_key"] or (session or {}).get("api_key")
    if expected is not None:
        c.expect_header(h, "api-key", expected)
    elif c.require_header(h, "api-key") == "":
        c.violation('header "api-key" is empty')


def session_headers(ctx):
    """session-id, api-key and lang of every call of a session."""
    c, h = ctx.checker, ctx.headers
    sid = c.require_header(h, "session-id")
    session = ctx.state.sessions.get(sid) if sid is not None else None
    if sid is not None and session is None and not ctx.config["accept_unknown_sessions"]:
        c.violation(f'header "session-id" names no session opened on this double: "{sid}"')
    ctx.session_id, ctx.session = sid, session
    ctx.entry["session_id"] = sid
    check_api_key(ctx, session)
    c.expect_header_in(h, "lang", LANGUAGES)
    return sid, session


def expect_sealing(ctx, sealed_request):
    if ctx.session is None:
        return
    if ctx.session["sealed"] and not sealed_request:
        ctx.checker.violation("payload sent unsealed although the session handed out a public key")
    if not ctx.session["sealed"] and sealed_request:
        ctx.checker.violation('"encrypt_key" sent although the session handed out no usable public key')


def check_hash_variants(ctx, field, what, received, value):
    """Hash of a JSON payload sent in the clear: the exact bytes are the client's, so try the
    forms a compact JSON writer produces ("/" escaped or not, UTF-8 or ASCII escapes)."""
    c = ctx.checker
    record = {"field": field, "of": what, "received": received, "ok": False}
    if received is None:
        c.violation(f'{what}: no "{field}" field')
        return record
    for form, data in enumerate(json_variants(value)):
        if file_hash(ctx.api_key, data, ctx.constant) == received:
            record.update(ok=True, form=form)
            if form:
                c.note(f'"{field}" matched only JSON form {form} of {what}')
            return record
    c.violation(f'"{field}" of {what} does not match the payload')
    return record


def unwrap_first_key(ctx, parts):
    """Reads a leading "encrypt_key" field; returns (key text or None, index of the next part)."""
    c = ctx.checker
    names = [p["name"] for p in parts]
    if "encrypt_key" in names[1:]:
        c.violation('"encrypt_key" must be the first part')
    if parts and parts[0]["name"] == "encrypt_key" and parts[0]["filename"] is None:
        wrapped = field_text(c, parts[0])
        key_text = c.unwrap_key(ctx.state.private_key, wrapped, ctx.session_id) if wrapped is not None else None
        return key_text, 1, True
    return None, 0, False


def part_summary(parts):
    return [{"name": p["name"], "filename": p["filename"], "content_type": p["content_type"],
             "size": len(p["data"])} for p in parts]


# --- /init_session --------------------------------------------------------------------------

def check_init(ctx):
    c, h = ctx.checker, ctx.headers
    check_api_key(ctx, None)
    client = ctx.config["client_uuid"]
    if client is not None:
        c.expect_header(h, "client_uuid", client)
    else:
        c.require_header(h, "client_uuid")
    c.expect_header(h, "trans-type", "REGISTER_EID")
    c.expect_header(h, "Content-Type", JSON_CONTENT_TYPE, fixed=True)
    body = parse_json_object(c, ctx.body, "the session request body")
    if body is not None:
        memory, model, nfc = body.get("memory"), body.get("model"), body.get("nfc_support")
        if isinstance(memory, bool) or not isinstance(memory, (int, float)) or memory <= 0:
            c.violation('"memory" is not a positive number of GiB')
        if not isinstance(model, str) or model.count("|") < 2 or not model.endswith("|Apple"):
            c.violation('"model" is not machine|version|Apple')
        if not isinstance(nfc, bool):
            c.violation('"nfc_support" is not a Boolean')
        extra = sorted(set(body) - {"memory", "model", "nfc_support"})
        if extra:
            c.note("unexpected keys in the session request: " + ", ".join(extra))
        ctx.entry["payload"] = {"memory": memory, "model": model, "nfc_support": nfc}
    sid = new_session_id()
    ctx.state.sessions[sid] = {"api_key": h.get("api-key"), "client_uuid": h.get("client_uuid"),
                               "sealed": False}
    ctx.new_session = sid
    ctx.entry["session_id"] = sid
    return None


# --- /ocr -----------------------------------------------------------------------------------

def check_ocr(ctx):
    c, h, entry = ctx.checker, ctx.headers, ctx.entry
    sid, _ = session_headers(ctx)
    doc = c.expect_header_in(h, "document-type", DOCUMENT_TYPES) or ""
    lang = h.get("lang")
    if lang is not None:
        c.expect_header(h, "country", lang)
    c.expect_header(h, "mobie", "true")
    c.expect_header(h, "cache-control", "no-cache")
    c.expect_header(h, "trans-type", "REGISTER_EID")
    parts = parse_multipart(c, ctx.body, boundary_of(c, h, ctx.body))
    if parts is None:
        return None
    entry["parts"] = part_summary(parts)
    key_text, i, has_key = unwrap_first_key(ctx, parts)
    expect_sealing(ctx, has_key)
    hashes, sides = [], []
    while i < len(parts):
        part = parts[i]
        if part["name"] != "files" or part["filename"] is None:
            c.violation(f'unexpected part "{part["name"]}" at position {i}')
            i += 1
            continue
        name = part["filename"]
        if name not in ("Front.jpg", "Back.jpg"):
            c.violation(f'file part named "{name}", expected Front.jpg or Back.jpg')
        if part["content_type"] != "image/jpeg":
            c.violation(f'{name}: content type "{part["content_type"]}", expected "image/jpeg"')
        nxt = parts[i + 1] if i + 1 < len(parts) else None
        hash_text = None
        if nxt is not None and nxt["name"] == "files_hash" and nxt["filename"] is None:
            hash_text = field_text(c, nxt)
            i += 1
        i += 1
        sides.append(name)
        plain = part["data"] if key_text is None else c.open_payload(key_text, part["data"], name)
        if plain is None:
            continue
        if not is_jpeg(plain):
            c.violation(f"{name}: the image is not a JPEG")
        hashes.append(c.check_hash("files_hash", name, hash_text, ctx.api_key, plain, ctx.constant))
    if not sides:
        c.violation("no document image in the request")
    elif sides not in (["Front.jpg"], ["Back.jpg"], ["Front.jpg", "Back.jpg"]):
        c.violation("document sides out of order or repeated: " + ", ".join(sides))
    side_type = h.get("side-type")
    if "side-type" in c.overrides:
        c.expect_header(h, "side-type", c.overrides["side-type"])
    elif len(sides) == 1:
        if side_type is None and "passport" not in doc:
            c.violation('missing header "side-type" on a one-side request')
        elif side_type is not None and side_type != "front":
            c.violation(f'header "side-type" is "{side_type}", expected "front"')
    elif side_type is not None:
        c.violation('header "side-type" on a two-side request')
    if "passport" in doc and len(sides) > 1:
        c.violation("a passport request carries only the front side")
    entry["sealed"] = has_key
    entry["hash_checks"] = hashes
    entry["payload"] = {"document_type": doc, "sides": sides}
    return key_text


# --- /face/liveness and /dmp/liveness/v3 ----------------------------------------------------

MODES = {"0": 2, "1": 1, "2": 3, "4": 3, "5": 2}


def check_liveness(ctx, full):
    c, h, entry = ctx.checker, ctx.headers, ctx.entry
    sid, _ = session_headers(ctx)
    c.expect_header(h, "auto", "true")
    c.expect_header(h, "trans-type", "REGISTER_EID" if full else "TRANSACTION")
    mode = c.expect_header_in(h, "face-scan-mode", tuple(MODES))
    parts = parse_multipart(c, ctx.body, boundary_of(c, h, ctx.body))
    if parts is None:
        return None
    entry["parts"] = part_summary(parts)
    if full:
        key_text, i, has_key = unwrap_first_key(ctx, parts)
        expect_sealing(ctx, has_key)
    else:
        key_text, i, has_key = None, 0, False
        if any(p["name"] == "encrypt_key" for p in parts):
            c.violation('standalone liveness stays plain, but "encrypt_key" was sent')
            i = 1 if parts and parts[0]["name"] == "encrypt_key" else 0
    hashes, media, digests, heads = [], [], [], []
    while i < len(parts):
        part = parts[i]
        hash_text, hash_name = None, None
        if part["filename"] is None and part["name"] in ("selfies_hash", "video_hash"):
            hash_name, hash_text = part["name"], field_text(c, part)
            i += 1
            if i >= len(parts):
                c.violation(f'"{hash_name}" without its file')
                break
            part = parts[i]
        i += 1
        name = part["name"]
        if part["filename"] is None or name not in ("selfies", "near_face", "video"):
            c.violation(f'unexpected part "{name}" at position {i - 1}')
            continue
        video = name == "video"
        wanted_hash = "video_hash" if video else "selfies_hash"
        if hash_name is None:
            c.violation(f'file part "{name}" is not preceded by its "{wanted_hash}" field')
        elif hash_name != wanted_hash:
            c.violation(f'file part "{name}" is preceded by "{hash_name}", expected "{wanted_hash}"')
        filename, content_type = ("video.mp4", "video/mp4") if video else ("selfie.jpg", "image/jpeg")
        if part["filename"] != filename:
            c.violation(f'{name}: file name "{part["filename"]}", expected "{filename}"')
        if part["content_type"] != content_type:
            c.violation(f'{name}: content type "{part["content_type"]}", expected "{content_type}"')
        media.append(name)
        what = f"{name} #{len(media) - 1}"
        plain = part["data"] if key_text is None else c.open_payload(key_text, part["data"], what)
        if plain is None:
            digests.append(None)
            heads.append(None)
            continue
        # What arrived, after opening: a test compares it with what the client captured.
        digests.append(hashlib.sha256(bytes(plain)).hexdigest())
        heads.append(bytes(plain[:16]).hex())
        hashes.append(c.check_hash(wanted_hash, what, hash_text if hash_name == wanted_hash else None,
                                   ctx.api_key, plain, ctx.constant))
    if not media:
        c.violation("no media in the request")
    elif mode in MODES:
        expected = MODES[mode]
        if mode == "1":
            if media != ["video"]:
                c.violation("face-scan-mode 1 carries exactly one video part: " + ", ".join(media))
        else:
            if "video" in media:
                c.violation(f"face-scan-mode {mode} carries photos, not a video")
            if len(media) > expected:
                c.violation(f"face-scan-mode {mode} carries at most {expected} photos, got {len(media)}")
            elif len(media) < expected:
                c.note(f"fewer photos than face-scan-mode {mode} captures ({len(media)} of {expected})")
            if mode == "2" and len(media) == 3 and media != ["selfies", "selfies", "near_face"]:
                c.violation("active-distance photos are selfies, selfies, near_face: " + ", ".join(media))
            if "near_face" in media and (mode != "2" or media.index("near_face") != len(media) - 1):
                c.violation('"near_face" is only the last photo of face-scan-mode 2')
    entry["sealed"] = has_key
    entry["hash_checks"] = hashes
    entry["payload"] = {"face_scan_mode": mode, "media": media, "full_flow": full,
                        "media_sha256": digests, "media_head": heads}
    return key_text


def check_liveness_full(ctx):
    return check_liveness(ctx, True)


def check_liveness_standalone(ctx):
    return check_liveness(ctx, False)


# --- /check_chip and /qrcode ----------------------------------------------------------------

def open_sealed_json(ctx, body, hash_field, what):
    """The sealed JSON form: exactly {hash_field, "encrypt_key", "data"}."""
    c = ctx.checker
    if set(body) != {hash_field, "encrypt_key", "data"}:
        c.violation(f'a sealed body holds exactly "{hash_field}", "encrypt_key" and "data"; got '
                    + ", ".join(body))
    key_text = None
    if isinstance(body.get("encrypt_key"), str):
        key_text = c.unwrap_key(ctx.state.private_key, body["encrypt_key"], ctx.session_id)
    else:
        c.violation('"encrypt_key" is not a string')
    sealed = strict_b64decode(body.get("data"))
    if sealed is None:
        c.violation('"data" is not standard base64')
    plain = c.open_payload(key_text, sealed, what) if key_text is not None and sealed is not None else None
    return key_text, plain


def check_chip(ctx):
    c, h, entry = ctx.checker, ctx.headers, ctx.entry
    session_headers(ctx)
    c.expect_header(h, "trans-type", "REGISTER_EID")
    c.expect_header(h, "Content-Type", JSON_CONTENT_TYPE, fixed=True)
    c.expect_header(h, "Accept", "application/json")
    body = parse_json_object(c, ctx.body, "the chip request body")
    if body is None:
        return None
    sealed = "encrypt_key" in body or "data" in body
    expect_sealing(ctx, sealed)
    key_text, chip, hashes = None, None, []
    if sealed:
        key_text, plain = open_sealed_json(ctx, body, "files_hash", "the chip data")
        if plain is not None:
            chip = parse_json_object(c, plain, "the opened chip data")
            hashes.append(c.check_hash("files_hash", "the chip data", body.get("files_hash"),
                                       ctx.api_key, plain, ctx.constant))
    else:
        chip = {k: v for k, v in body.items() if k != "files_hash"}
        hashes.append(check_hash_variants(ctx, "files_hash", "the chip data", body.get("files_hash"), chip))
    if chip is not None:
        if not chip:
            c.violation("the chip data is empty")
        face = chip.get("face")
        face_bytes = strict_b64decode(face) if isinstance(face, str) else None
        entry["payload"] = {"keys": list(chip), "face": None if face is None else
                            ("base64 JPEG" if face_bytes is not None and is_jpeg(face_bytes) else
                             "base64" if face_bytes is not None else "other")}
    entry["sealed"] = sealed
    entry["hash_checks"] = hashes
    return key_text


def check_qr(ctx):
    c, h, entry = ctx.checker, ctx.headers, ctx.entry
    session_headers(ctx)
    c.expect_header(h, "trans-type", "REGISTER_EID")
    c.expect_header(h, "Content-Type", JSON_CONTENT_TYPE, fixed=True)
    body = parse_json_object(c, ctx.body, "the QR request body")
    if body is None:
        return None
    sealed = "encrypt_key" in body or "data" in body
    expect_sealing(ctx, sealed)
    key_text, text, hashes = None, None, []
    if sealed:
        key_text, plain = open_sealed_json(ctx, body, "qrcode_hash", "the QR payload")
        if plain is not None:
            value = parse_json_object(c, plain, "the opened QR payload")
            if value is not None:
                if list(value) != ["qrcode"] or not isinstance(value["qrcode"], str):
                    c.violation('the opened QR payload is not {"qrcode": text}')
                else:
                    text = value["qrcode"]
                    if plain != json_compact(value):
                        c.note("the opened QR payload is not in the compact form with \"\\/\"")
            hashes.append(c.check_hash("qrcode_hash", "the QR payload", body.get("qrcode_hash"),
                                       ctx.api_key, plain, ctx.constant))
    else:
        if set(body) != {"qrcode_hash", "qrcode"}:
            c.violation('a plain QR body holds exactly "qrcode_hash" and "qrcode"; got ' + ", ".join(body))
        if isinstance(body.get("qrcode"), str):
            text = body["qrcode"]
            hashes.append(check_hash_variants(ctx, "qrcode_hash", "the QR payload", body.get("qrcode_hash"),
                                              {"qrcode": text}))
        else:
            c.violation('"qrcode" is not a string')
    entry["sealed"] = sealed
    entry["hash_checks"] = hashes
    entry["payload"] = {"qrcode": text}
    return key_text
