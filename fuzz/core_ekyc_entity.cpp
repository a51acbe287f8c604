// Feeds arbitrary text to the session result's decoder: it must refuse with JsonDecodingError
// or give a record whose JSON decodes again to the same JSON, never crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ekyc_entity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tvx;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<EKYCEntity> entity;
    try {
        entity = EKYCEntity::decodeText(text);
    } catch (const JsonDecodingError&) {
        return 0;
    }
    std::string first = json::write(json::encode(*entity));
    std::string second = json::write(json::encode(*EKYCEntity::decodeText(first)));
    if (first != second) std::abort();
    (void)entity->isSuccess();
    (void)entity->progressSteps();
    return 0;
}
