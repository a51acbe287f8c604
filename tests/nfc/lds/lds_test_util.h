#pragma once
// Small builders for hand-made chip files in tests.

#include <initializer_list>
#include <string>

#include "nfc/chip/document_reading_error.h"
#include "platform/foundation/bytes.h"
#include "tests/nfc/chip/test_support.h"

namespace tvx::lds_test {

using test::cat;

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Tag of one or two bytes, DER length (short, 81 or 82 form), value.
inline Bytes tlv(unsigned tag, const Bytes& value) {
    Bytes out;
    if (tag > 0xFF) out.push_back(static_cast<std::uint8_t>(tag >> 8));
    out.push_back(static_cast<std::uint8_t>(tag & 0xFF));
    const std::size_t n = value.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Runs `f` and returns the kind of the DocumentReadingError it throws (or none).
template <class F>
std::optional<DocumentReadingError::Kind> thrownKind(F&& f) {
    try {
        f();
    } catch (const DocumentReadingError& e) {
        return e.kind();
    }
    return std::nullopt;
}

}  // namespace tvx::lds_test
