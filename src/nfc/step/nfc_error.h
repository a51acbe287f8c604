#pragma once
// The NFC step's error as the user sees it: the localized text of each `CoreNFCError`, and the
// mapper that turns every error reaching the step (chip reader, tag reader, key derivation, the
// step itself) into a `CoreNFCError`.

#include <optional>
#include <string>

#include "nfc/chip/chip_error_mapping.h"
#include "platform/foundation/error.h"

namespace tvx {

// The localized text of the error's group (table "Localizable"); none for `userCancelled`. The
// payload never enters the text.
std::optional<std::string> errorDescription(const CoreNFCError& error);
// The localization key behind `errorDescription`; none for `userCancelled`.
std::optional<std::string> errorDescriptionKey(CoreNFCError::Case kind);

struct NFCErrorMapper {
    static CoreNFCError map(const ErrorPtr& error);
    static CoreNFCError map(const std::exception& error);
};

}  // namespace tvx
