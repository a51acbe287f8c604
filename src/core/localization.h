#pragma once
// Text lookup: a key is looked up in the table of the current language's folder of the bundle
// the host injected; without a bundle, folder, table or key the key itself is shown.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/bundle.h"

namespace tvx {

// The bundle of text lookup, none until the host injects one; it survives the end of a session.
void setLocalizationBundle(std::shared_ptr<platform::Bundle> bundle);
std::shared_ptr<platform::Bundle> localizationBundle();

// The text of `key`; with arguments the text is a format whose "%@" (and "%d", "%s") markers
// take them in order.
std::string localizedString(std::string_view key, std::string_view table = "Localizable",
                            const std::vector<std::string>& arguments = {});
// Whether the bundle has a text of its own for `key`: found, not empty and not the key itself.
bool hasLocalization(std::string_view key, std::string_view table = "Localizable");
// The detail of a "failed" tracking event: the detail text when present and not empty, else the
// compact JSON object {"error": message}.
std::string trackingErrorDetail(const std::string& message, const std::optional<std::string>& detail);

// Shared texts offered to hosts, looked up on every access.
struct TLocalizable {
    static std::string acceptKey() { return localizedString("accept_key"); }
    static std::string cancelKey() { return localizedString("cancel_key"); }
    static std::string textIdcard() { return localizedString("text_idcard"); }
    static std::string textPassport() { return localizedString("text_passport"); }
    static std::string textLicense() { return localizedString("text_license"); }
    static std::string textTIN() { return hasLocalization("text_tin") ? localizedString("text_tin") : "TIN"; }
    static std::string textUMID() { return hasLocalization("text_umid") ? localizedString("text_umid") : "UMID"; }
    static std::string pleaseChooseEkyc() { return localizedString("please_choose_ekyc"); }
    static std::string ocrTitleGuideKey() { return localizedString("ocr_title_guide_key"); }
    static std::string photoTitleGuideKey() { return localizedString("photo_title_guide_key"); }
    static std::string photoDescriptionGuideKey() { return localizedString("photo_description_guide_key"); }
    static std::string livenessGuideButtonTitle() { return localizedString("pemble_liveness_guide_button"); }
};

}  // namespace tvx
