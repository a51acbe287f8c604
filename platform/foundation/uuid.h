#pragma once
// Universally unique identifiers: random (version 4) values and their 36-character text form,
// written with upper-case hexadecimal digits ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tvx::platform {

class UUID {
public:
    using Bytes16 = std::array<std::uint8_t, 16>;

    // A new random identifier (version 4, RFC 4122 variant) from the system's secure random
    // source. Throws platform::CryptoError when that source fails.
    UUID();
    explicit constexpr UUID(const Bytes16& bytes) : bytes_(bytes) {}

    // Reads the 8-4-4-4-12 hexadecimal form, digits in either case; none for anything else.
    static std::optional<UUID> fromString(std::string_view text);

    // The upper-case text form.
    std::string uuidString() const;
    const Bytes16& bytes() const noexcept { return bytes_; }

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes16 bytes_{};
};

}  // namespace tvx::platform

template <>
struct std::hash<tvx::platform::UUID> {
    std::size_t operator()(const tvx::platform::UUID& id) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : id.bytes()) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
