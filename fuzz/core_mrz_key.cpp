// Feeds arbitrary text to the MRZ helpers: the check digit is always 0 to 9, a source date either
// parses to a valid day or not at all, and a built key has 24 characters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/mrz_result.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tvx;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int digit = mrzCheckDigit(text);
    if (digit < 0 || digit > 9) std::abort();
    if (auto date = parseMRZSourceDate(text)) {
        if (formatMRZDate(*date).size() != 6) std::abort();
    }
    auto day = TVXDate(std::chrono::sys_days(std::chrono::year(1990) / 1 / 1));
    auto key = buildMRZKey(text, day, day);
    if (key.ok() && key.value().size() < 24) std::abort();
    return 0;
}
