// Feeds arbitrary bytes to the localization table parser: it must either return a table whose
// texts are valid UTF-8 or refuse with StringsParseError, never crash or hang.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/strings_table.h"
#include "platform/foundation/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tvx::platform;
    try {
        auto table = parseStringsTable(tvx::ByteView(data, size));
        for (const auto& [key, value] : table) {
            if (!isValidUtf8(key) || !isValidUtf8(value)) std::abort();
        }
    } catch (const StringsParseError&) {
    }
    return 0;
}
