/*
 * Checks a finished session's result JSON against what the demo expects and against the service
 * double's request log, and collects one readable line per problem. checkResult runs a step's
 * check only when the Expectations mark that step as present. Each check appends to one shared
 * problems vector, so the output order follows the check order. Path lookups go through at, which
 * yields null on any missing or non-object step, and text, which turns a null or non-string node
 * into an empty string, so absent fields become mismatches rather than exceptions.
 */
#include "result_check.h"

#include <filesystem>

#include "platform/foundation/base64.h"

namespace demo {

using tvx::Json;

// Maps each listed kind to the service's numeric code; the codes skip 3, and a value outside the
// listed kinds falls through to 0.
int livenessCode(tvx::LivenessType kind) {
    switch (kind) {
        case tvx::LivenessType::staticPhotoCapture: return 0;
        case tvx::LivenessType::passiveVideoLiveness: return 1;
        case tvx::LivenessType::activeDistanceLiveness: return 2;
        case tvx::LivenessType::headMovementLiveness: return 4;
        case tvx::LivenessType::flashPhotoLiveness: return 5;
    }
    return 0;
}

namespace {

// Walks the keys in order from object and returns null as soon as a node is not an object or lacks
// the key; an empty path returns object itself. For {"verifyData","valid"} on {"verifyData":5},
// the second step fails and the result is null.
const Json* at(const Json& object, std::initializer_list<const char*> path) {
    const Json* node = &object;
    for (const char* key : path) {
        if (!node->is_object() || !node->contains(key)) return nullptr;
        node = &(*node)[key];
    }
    return node;
}

std::string text(const Json* node) { return node && node->is_string() ? node->get<std::string>() : std::string(); }

// The result's key of a chip file by file identifier, for the files the result carries: "dg1",
// "dg2", "dg13", "dg14", "dg15" and "sod" (other data groups, such as a passport's DG11 and DG12,
// and the common file are not reported).
std::optional<std::string> chipKey(std::uint16_t file) {
    // Data group identifiers are 0x0100 plus the group number, so 0x010D gives "dg13". An
    // identifier with no key here is left out of both directions of the chip comparison.
    if (file == 0x011D) return "sod";
    for (int group : {1, 2, 13, 14, 15})
        if (file == 0x0100 + group) return "dg" + std::to_string(group);
    return std::nullopt;
}

// Compares in two directions: each expected file that has a result key must be present and decode
// to the same bytes, and each "dg…" or "sod" key in the result must match some expected file. It
// ends by requiring verifyData.valid to be the JSON value true.
void checkChip(const Json& result, const Expectations& expected, std::vector<std::string>& problems) {
    const Json* raw = at(result, {"nfcData", "rawData"});
    if (!raw || !raw->is_object()) {
        problems.push_back("no nfcData.rawData in the result");
        return;
    }
    for (const auto& [file, bytes] : expected.chipFiles) {
        auto key = chipKey(file);
        if (!key) continue;
        if (!raw->contains(*key)) {
            problems.push_back("chip file " + *key + " missing from the result");
            continue;
        }
        // A non-string value reads as an empty string before decoding.
        auto decoded = tvx::platform::base64Decode(text(&(*raw)[*key]));
        if (!decoded) {
            problems.push_back("chip file " + *key + " is not Base64");
        } else if (*decoded != bytes) {
            problems.push_back("chip file " + *key + " differs from the chip's (" + std::to_string(decoded->size()) +
                               " bytes, the chip has " + std::to_string(bytes.size()) + ")");
        }
    }
    for (const auto& [key, value] : raw->items()) {
        if (key != "sod" && key.rfind("dg", 0) != 0) continue;
        bool known = false;
        // Scans the expected files for each result key; once any file maps to this key, known
        // stays true.
        for (const auto& [file, bytes] : expected.chipFiles) known = known || chipKey(file) == key;
        if (!known) problems.push_back("chip file " + key + " in the result but not on the chip");
    }
    if (const Json* verify = at(result, {"verifyData", "valid"}); !verify || *verify != true)
        problems.push_back("the chip's verification answer is not valid");
}

void checkQR(const Json& result, const Expectations& expected, const Json& serviceLog,
             std::vector<std::string>& problems) {
    // Requires expected.qrPayload to be set, which checkResult ensures before calling; the bytes
    // are copied one for one into a string to compare with the JSON text.
    const std::string payload(expected.qrPayload->begin(), expected.qrPayload->end());
    // The result carries the code as read.
    const bool inResult = text(at(result, {"qrCodeData"})) == payload;
    if (!inResult) problems.push_back("the result does not carry the QR payload");
    // Without a service log, only the result is checked.
    if (serviceLog.is_null()) return;
    int sent = 0;
    for (const auto& entry : serviceLog) {
        if (text(at(entry, {"endpoint"})) != "/qrcode") continue;
        ++sent;
        const Json* seen = at(entry, {"payload", "qrcode"});
        if (text(seen) != payload) problems.push_back("/qrcode carried " + (seen ? seen->dump() : "nothing") + ", not the shown code");
    }
    // Exactly one /qrcode request is expected; zero calls or repeated calls produce a problem.
    if (sent != 1) problems.push_back("/qrcode called " + std::to_string(sent) + " times");
}

void checkLiveness(const Json& result, const Expectations& expected, const Json& serviceLog,
                   std::vector<std::string>& problems) {
    const int code = livenessCode(*expected.liveness);
    // Only the string "true" passes; a value of any other type reads as empty text and is
    // reported.
    if (text(at(result, {"liveData", "liveness", "is_live"})) != "true")
        problems.push_back("the liveness answer is not live");
    // The session's liveness_type is checked only when present, and is compared with the numeric
    // code as a JSON value.
    if (const Json* kind = at(result, {"session", "sdk_config", "liveness_type"}); kind && *kind != code)
        problems.push_back("the session asked for liveness kind " + kind->dump() + ", not " + std::to_string(code));
    if (serviceLog.is_null()) return;
    int sent = 0;
    for (const auto& entry : serviceLog) {
        const std::string endpoint = text(at(entry, {"endpoint"}));
        // Either liveness endpoint counts toward the single expected call. Each must send a
        // face-scan-mode header equal to the code as text, for example "4" for head movement.
        if (endpoint != "/face/liveness" && endpoint != "/dmp/liveness/v3") continue;
        ++sent;
        const std::string mode = text(at(entry, {"headers", "face-scan-mode"}));
        if (mode != std::to_string(code)) problems.push_back(endpoint + " sent face-scan-mode " + mode);
    }
    if (sent != 1) problems.push_back("the liveness service called " + std::to_string(sent) + " times");
}

void checkPhotos(const Json& result, std::vector<std::string>& problems) {
    const Json* photos = at(result, {"photos"});
    // An empty photos object counts as no photos.
    if (!photos || !photos->is_object() || photos->empty()) {
        problems.push_back("no photos in the result");
        return;
    }
    for (const auto& [key, value] : photos->items()) {
        if (key == "profile_image" || key == "profileImage") continue;  // inline Base64 JPEG
        const std::string path = value.is_string() ? value.get<std::string>() : std::string();
        // Non-string or empty values are skipped rather than reported.
        if (path.empty()) continue;
        // The error_code overloads keep a missing path from throwing; a failed is_regular_file
        // reports the photo before file_size is asked.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) == 0)
            problems.push_back("photo " + key + " is not a file: " + path);
    }
}

}  // namespace

std::vector<std::string> checkResult(const Json& result, const Expectations& expected, const Json& serviceLog) {
    std::vector<std::string> problems;
    // A non-object result stops every other check and returns that single line.
    if (!result.is_object()) return {"the result is not a JSON object"};
    if (expected.document && !at(result, {"ocrData", "data"})) problems.push_back("no ocrData in the result");
    if (!expected.chipFiles.empty()) checkChip(result, expected, problems);
    if (expected.qrPayload) checkQR(result, expected, serviceLog, problems);
    if (expected.liveness) checkLiveness(result, expected, serviceLog, problems);
    // Photos are checked on every run, whatever the expectations.
    checkPhotos(result, problems);
    // Each log entry may carry a "violations" array; every element is reported with the entry's
    // path.
    if (!serviceLog.is_null()) {
        for (const auto& entry : serviceLog)
            for (const auto& violation : entry.value("violations", Json::array()))
                problems.push_back("service double: " + text(at(entry, {"path"})) + ": " + violation.dump());
    }
    return problems;
}

}  // namespace demo
