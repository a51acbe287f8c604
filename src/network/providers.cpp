/*
 * Builds the request values of the session, chip-check, QR and liveness calls: each provider turns
 * its payload into a base URL, a path, headers and a body. The chip-check and QR bodies are JSON.
 * When a public key is given, each is sealed with a session key, which is sent wrapped as
 * "encrypt_key"; otherwise it goes in the clear. The liveness body is multipart form data whose
 * file parts are sealed the same way in the full flow. body() is const but records its outcome
 * through shared pointers, so every copy of a provider sees what body() recorded. The getters mean
 * something only after body() has run.
 */
#include "network/providers.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/image_codec.h"
#include "core/network_host.h"
#include "core/session_context.h"
#include "network/multipart.h"
#include "network/sealing.h"
#include "platform/foundation/base64.h"
#include "platform/foundation/utf8.h"

namespace tvx {

namespace {

// An empty file gives empty bytes; only a failed open or read gives none.
std::optional<Bytes> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

// The view points into `text` without copying, so the string must outlive every use of it.
ByteView viewOf(const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The sealed-JSON form: {"encrypt_key": ..., "data": base64(sealed)}; none when the key cannot be
// wrapped or the payload cannot be sealed (the key taken stays stored, as the reply key).
std::optional<Json> sealedJSON(const std::string& plainJSON, const std::string& sessionId, const std::string& publicKey,
                               std::optional<std::string>& keyUsed) {
    // keyUsed is set before wrapping or sealing can fail, so the caller learns the key even when
    // no sealed form is returned.
    std::string key = TVXAESKeyManager::shared().requestKey(sessionId);
    keyUsed = key;
    auto wrapped = encryptKey(key, publicKey);
    if (!wrapped) return std::nullopt;
    auto sealed = sealAESGCM(viewOf(plainJSON), key);
    if (!sealed) return std::nullopt;
    Json body = Json::object();
    body["encrypt_key"] = *wrapped;
    body["data"] = platform::base64Encode(*sealed);
    return body;
}

// An empty public key counts as none, so the body then goes in the clear without marking sealing
// as failed.
bool hasKey(const std::optional<std::string>& publicKey) { return publicKey && !publicKey->empty(); }

}  // namespace

// ---- session opening ----------------------------------------------------------------------------

TVXDeviceDescription TVXDeviceDescription::current() {
    TVXDeviceDescription d;
    // Bytes are pages times page size, divided by 2^30: 2,097,152 pages of 4096 bytes give 8.0.
    // memory stays 0 when either query fails.
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
        d.memory = static_cast<double>(pages) * static_cast<double>(pageSize) / 1073741824.0;
    }
    struct utsname name {};
    // machine stays "Unknown" when uname fails or the machine name is not valid UTF-8; version
    // stays empty when uname fails.
    std::string machine = "Unknown";
    std::string version;
    if (::uname(&name) == 0) {
        std::string m(name.machine);
        if (platform::isValidUtf8(m)) machine = m;
        version = name.release;
    }
    d.model = machine + "|" + version + "|Apple";
    // The function-local static asks the hooks once per process, at the first call; later calls
    // reuse that answer.
    static const bool nfc = TVXNetworkHooks::current()->nfcReadingAvailable();
    d.nfcSupport = nfc;
    return d;
}

std::optional<TVXHeaders> TVXCoreProvider::headers() const {
    auto session = TVXSession::current();
    // client_uuid is sent as an empty value, not left out, when there is no current session.
    TVXHeaders own{{"api-key", apiKey_},
                   {"client_uuid", session ? session->clientUUID() : std::string()},
                   {"trans-type", "REGISTER_EID"}};
    return endpoint::merged(std::move(own), config_);
}

TVXEndpointBody TVXCoreProvider::body() const {
    auto device = TVXDeviceDescription::current();
    Json body = Json::object();
    body["memory"] = device.memory;
    body["model"] = device.model;
    body["nfc_support"] = device.nfcSupport;
    return body;
}

// ---- chip check -----------------------------------------------------------------------------------

std::optional<TVXHeaders> NFCProvider::headers() const {
    TVXHeaders own{{"session-id", p_.sessionId},     {"api-key", p_.apiKey},
                   {"lang", p_.language},            {"trans-type", "REGISTER_EID"},
                   {"Content-Type", "application/json"}, {"Accept", "application/json"}};
    return endpoint::merged(std::move(own), p_.config);
}

namespace {
// One value of the chip map as JSON; none for a kind JSON cannot hold.
std::optional<Json> jsonValue(const std::any& value) {
    // std::any_cast matches only the exact stored type, so an unsigned or float value falls
    // through to none. A const char* is copied into a string.
    if (auto* s = std::any_cast<std::string>(&value)) return Json(*s);
    if (auto* c = std::any_cast<const char*>(&value)) return Json(std::string(*c));
    if (auto* b = std::any_cast<bool>(&value)) return Json(*b);
    if (auto* i = std::any_cast<int>(&value)) return Json(*i);
    if (auto* l = std::any_cast<long>(&value)) return Json(*l);
    if (auto* ll = std::any_cast<long long>(&value)) return Json(*ll);
    if (auto* d = std::any_cast<double>(&value)) return Json(*d);
    if (auto* j = std::any_cast<Json>(&value)) return *j;
    // An empty std::any becomes JSON null rather than making the map unwritable.
    if (!value.has_value()) return Json(nullptr);
    return std::nullopt;
}
}  // namespace

TVXEndpointBody NFCProvider::body() const {
    Json chip = Json::object();
    bool writable = true;
    // One entry without a JSON form stops the loop, and the whole map is dropped rather than sent
    // in part.
    for (const auto& [name, value] : p_.nfcEntity.chipData) {
        if (name == "face") {
            // A picture goes as base64 JPEG (quality 0.8); a face already given as text goes as it
            // is; any other kind of value, or a picture without a JPEG, is left out.
            if (auto* image = std::any_cast<TVXImage>(&value)) {
                // When jpegData gives no data, face is left out without failing the map.
                if (auto jpeg = jpegData(*image, 0.8)) chip["face"] = platform::base64Encode(*jpeg);
            } else if (auto text = jsonValue(value); text && text->is_string()) {
                chip["face"] = *text;
            }
            continue;
        }
        auto json = jsonValue(value);
        if (!json) {
            writable = false;
            break;
        }
        chip[name] = *json;
    }
    if (!writable) {
        // The chip map cannot be written as JSON: nothing of it may go out half-written.
        *sealingFailed_ = true;
        *unwritable_ = true;
        return Json::object();
    }
    // The same text is hashed and sealed, so files_hash is over the chip map's JSON, not over the
    // sealed bytes.
    const std::string plain = json::write(chip);

    Json body = Json::object();
    if (auto hash = fileHash(p_.apiKey, viewOf(plain))) body["files_hash"] = *hash;
    if (hasKey(p_.publicKey)) {
        // On success the body is files_hash, encrypt_key and data; no clear entry is added.
        if (auto sealed = sealedJSON(plain, p_.sessionId, *p_.publicKey, *sealKey_)) {
            for (auto& [k, v] : sealed->items()) body[k] = v;
            return body;
        }
        // The entries go in the clear; the stored key still reads the reply.
        *sealingFailed_ = true;
    }
    // Clear form: each chip entry becomes a top-level field next to files_hash.
    for (auto& [k, v] : chip.items()) body[k] = v;
    return body;
}

// ---- QR -------------------------------------------------------------------------------------------

std::optional<TVXHeaders> QRCodeProvider::headers() const {
    TVXHeaders own{{"session-id", p_.sessionId},
                   {"api-key", p_.apiKey},
                   {"lang", p_.language},
                   {"trans-type", "REGISTER_EID"},
                   {"Content-Type", "application/json"}};
    return endpoint::merged(std::move(own), p_.config);
}

TVXEndpointBody QRCodeProvider::body() const {
    Json qr = Json::object();
    qr["qrcode"] = p_.qrCodeData;
    // The hashed and sealed text is the JSON object {"qrcode": ...}, not the bare QR text.
    const std::string plain = json::write(qr);
    Json body = Json::object();
    if (auto hash = fileHash(p_.apiKey, viewOf(plain))) body["qrcode_hash"] = *hash;
    if (hasKey(p_.publicKey)) {
        if (auto sealed = sealedJSON(plain, p_.sessionId, *p_.publicKey, *sealKey_)) {
            for (auto& [k, v] : sealed->items()) body[k] = v;
            return body;
        }
        // The QR text goes in the clear; the stored key still reads the reply.
        *sealingFailed_ = true;
    }
    body["qrcode"] = p_.qrCodeData;
    return body;
}

// ---- liveness ----------------------------------------------------------------------------------------

int LivenessProvider::faceScanMode(const LivenessObject& entity) {
    // Each capture kind maps to a fixed code for the face-scan-mode header; a value outside the
    // listed kinds falls through to 0.
    switch (entity.livenessType()) {
        case LivenessType::staticPhotoCapture: return 0;
        case LivenessType::passiveVideoLiveness: return 1;
        case LivenessType::activeDistanceLiveness: return 2;
        case LivenessType::headMovementLiveness: return 4;
        case LivenessType::flashPhotoLiveness: return 5;
    }
    return 0;
}

std::string LivenessProvider::baseURL() const {
    // A configured base URL wins. Otherwise the full flow uses the environment's liveness service,
    // and the standalone flow uses its own base URL.
    if (p_.config && p_.config->baseURL) return *p_.config->baseURL;
    if (p_.isFullFlow) return tvx::baseURL(currentEnvironment(), TVXServiceType::liveness);
    return standaloneLivenessBaseURL();
}

std::string LivenessProvider::path() const {
    if (p_.config && p_.config->path) return *p_.config->path;
    return p_.isFullFlow ? "/face/liveness" : "/dmp/liveness/v3";
}

std::optional<TVXHeaders> LivenessProvider::headers() const {
    // The boundary here and the form body's boundary both come from p_.boundary, so they always
    // agree.
    TVXHeaders own{{"session-id", p_.sessionId},
                   {"api-key", p_.apiKey},
                   {"auto", "true"},
                   {"lang", p_.language},
                   {"trans-type", p_.isFullFlow ? "REGISTER_EID" : "TRANSACTION"},
                   {"Content-Type", "multipart/form-data; boundary=" + p_.boundary},
                   {"face-scan-mode", std::to_string(faceScanMode(p_.entity))}};
    return endpoint::merged(std::move(own), p_.config);
}

TVXEndpointBody LivenessProvider::body() const {
    MultipartFormBody form(p_.boundary);
    std::optional<std::string> key;
    // Sealing happens only in the full flow with a non-empty public key. A fresh key is made for
    // each body and stored for the session only once it has been wrapped. If wrapping fails, the
    // session's stored key is removed, sealingFailed is set, and the media go plain.
    if (p_.isFullFlow && hasKey(p_.publicKey)) {
        std::string fresh = makeRequestKey(p_.sessionId);
        auto wrapped = encryptKey(fresh, *p_.publicKey);
        if (wrapped) {
            TVXAESKeyManager::shared().setKey(fresh, p_.sessionId);
            form.appendField("encrypt_key", *wrapped);
            key = fresh;
            *sealKey_ = fresh;
        } else {
            TVXAESKeyManager::shared().removeKey(p_.sessionId);
            *sealingFailed_ = true;
        }
    }
    // One medium: its hash field, then its file part (sealed when there is a key).
    auto appendMedium = [&](const Bytes& bytes, const char* hashName, const char* partName, const char* fileName,
                            const char* mimeType) {
        // Each hash is over the plain bytes and precedes its file part. A medium that cannot be
        // sealed goes plain and marks sealing as failed.
        if (auto hash = fileHash(p_.apiKey, bytes)) form.appendField(hashName, *hash);
        if (key) {
            auto sealed = sealAESGCM(bytes, *key);
            if (!sealed) {
                *sealingFailed_ = true;
                form.appendFile(partName, fileName, mimeType, bytes);
            } else {
                form.appendFile(partName, fileName, mimeType, *sealed);
            }
        } else {
            form.appendFile(partName, fileName, mimeType, bytes);
        }
        // This counts each medium appended, sealed or not, so hasMedia is false only when nothing
        // was read.
        ++*mediaCount_;
    };
    // A video URL takes precedence: photos are sent only when there is none, and an unreadable
    // video sends no medium.
    if (auto video = p_.entity.videoURL()) {
        if (auto bytes = readFile(*video)) appendMedium(*bytes, "video_hash", "video", "video.mp4", "video/mp4");
    } else if (auto photos = p_.entity.photoURLs()) {
        const bool activeDistance = p_.entity.livenessType() == LivenessType::activeDistanceLiveness;
        // i counts every photo URL, readable or not, so in active-distance capture the third URL
        // goes as near_face and the rest as selfies.
        for (std::size_t i = 0; i < photos->size(); ++i) {
            auto bytes = readFile((*photos)[i]);
            if (!bytes) continue;
            // The re-encoded photo replaces the bytes when there is one; otherwise the bytes go as
            // read.
            if (auto jpeg = photoForUpload(*bytes)) bytes = std::move(jpeg);
            appendMedium(*bytes, "selfies_hash", activeDistance && i == 2 ? "near_face" : "selfies", "selfie.jpg",
                         "image/jpeg");
        }
    }
    return std::make_shared<const Bytes>(form.finish());
}

}  // namespace tvx
