// Arbitrary bytes as a service reply, plain and sealed with a known key, through the reply
// handling of every call (decryption, strict decoding, validation, error bodies, error texts).

#include <cstddef>
#include <cstdint>

#include "network/reply.h"
#include "network/sealing.h"
#include "platform/foundation/base64.h"

using namespace tvx;

namespace {

const std::string kKey = "abcdefghijklmnopqrstuvwxSESSION1";

template <class T>
void handleAll(const platform::URLTaskResult& received) {
    for (const auto& key : {std::optional<std::string>(), std::optional<std::string>(kKey)}) {
        auto r = reply::handle<T>(received, key);
        if (!r.ok()) {
            (void)r.error().description();
            (void)r.error().isSessionTermination();
            (void)r.error().shouldEndSDKImmediately();
        } else {
            (void)json::write(json::encode(r.value().decoded));
        }
    }
}

void handleEvery(const Bytes& body, int status) {
    platform::URLTaskResult received;
    received.data = body;
    platform::HTTPURLResponse response;
    response.statusCode = status;
    received.response = response;
    handleAll<SDKSessionResponse>(received);
    handleAll<TVXOCRResponse>(received);
    handleAll<TVXNFCResponse>(received);
    handleAll<TVXQRCodeResponse>(received);
    handleAll<TVXLivenessResponse>(received);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const int statuses[] = {200, 201, 204, 299, 300, 400, 403, 404, 500, 502, 503, 0};
    const int status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
    Bytes body(data + 1, data + size);
    handleEvery(body, status);
    // The same bytes sealed with the key, as base64 (and quoted): the opened text is decoded.
    if (auto sealed = sealAESGCM(body, kKey)) {
        std::string text = platform::base64Encode(*sealed);
        if (data[0] & 0x80) text = "\"" + text + "\"";
        handleEvery(platform::bytesOf(text), status);
    }
    return 0;
}
