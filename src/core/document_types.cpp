/*
 * Holds the per-document-type rules: result titles, whether a back side is needed in each
 * language, which model groups a type supports, and which types use the QR and NFC steps. It also
 * provides helpers for the document-model message codes, which are raw values 0 to 11 mapped to
 * localization keys. OCREntity keeps at most one image per document side: null images are dropped,
 * and sides are listed in the order allSides gives.
 */
#include "core/document_types.h"

#include "core/localization.h"

namespace tvx {

std::string resultTitle(TVXOCRType type) {
    switch (type) {
        case TVXOCRType::idCard: return localizedString("title_idcard");
        case TVXOCRType::passport: return localizedString("title_passport");
        case TVXOCRType::driverLicense: return localizedString("title_driveLicense");
        // TIN and UMID fall back to a fixed English title when the localization has no key for
        // them.
        case TVXOCRType::tin: return hasLocalization("title_tin") ? localizedString("title_tin") : "TIN";
        case TVXOCRType::umid: return hasLocalization("title_umid") ? localizedString("title_umid") : "UMID";
    }
    return {};
}

bool requiresBackSide(TVXOCRType type, EKYCLanguage language) {
    switch (type) {
        // ID cards need a back side in every language except Indonesian; driver licenses need one
        // only in Vietnamese; other types never do.
        case TVXOCRType::idCard: return language != EKYCLanguage::indonesian;
        case TVXOCRType::driverLicense: return language == EKYCLanguage::vietnamese;
        default: return false;
    }
}

std::set<TVXAIModelGroup> supportedAIModelGroups(TVXOCRType type) {
    // TIN and UMID are Philippine-only; every other type supports both groups.
    if (type == TVXOCRType::tin || type == TVXOCRType::umid) return {TVXAIModelGroup::philippines};
    return {TVXAIModelGroup::vietnam, TVXAIModelGroup::philippines};
}

bool isSupported(TVXOCRType type, TVXAIModelGroup group) { return supportedAIModelGroups(type).count(group) > 0; }

bool shouldUseQRCodeStep(TVXOCRType type) { return type == TVXOCRType::idCard || type == TVXOCRType::driverLicense; }
bool shouldUseNFCStep(TVXOCRType type) { return type == TVXOCRType::idCard || type == TVXOCRType::driverLicense; }

namespace document_message {

std::optional<EKYCDocumentModelMessageOutput> fromRawValue(int raw) {
    // Accepts only 0 through 11, the same range allCases lists, so any value outside it yields
    // nothing rather than an invalid enumerator.
    if (raw < 0 || raw > 11) return std::nullopt;
    return static_cast<EKYCDocumentModelMessageOutput>(raw);
}

const std::vector<EKYCDocumentModelMessageOutput>& allCases() {
    // Built once on first call and shared by every later caller.
    static const std::vector<EKYCDocumentModelMessageOutput> cases = [] {
        std::vector<EKYCDocumentModelMessageOutput> out;
        for (int i = 0; i <= 11; ++i) out.push_back(static_cast<EKYCDocumentModelMessageOutput>(i));
        return out;
    }();
    return cases;
}

bool isQualified(EKYCDocumentModelMessageOutput output) {
    return output == EKYCDocumentModelMessageOutput::qualified;
}

std::string messageKey(EKYCDocumentModelMessageOutput output) {
    using O = EKYCDocumentModelMessageOutput;
    switch (output) {
        case O::outsideFrame: return "key_centerpaper";
        case O::tooSmall: return "liveness_guide_1";
        case O::tooLarge: return "liveness_guide_6";
        case O::brightSpot: return "key_brightspot";
        case O::tooDark: return "tvx_too_dark";
        case O::spare: return "liveness_guide_7";
        case O::blurry: return "key_blur";
        case O::offCenter: return "key_centerpaper";
        case O::takeBackSide: return "key_takeback";
        case O::takeFrontSide: return "key_takefront";
        case O::wrongDocument: return "key_id_wrong";
        // The qualified case shares its message key with spare, and offCenter shares one with
        // outsideFrame.
        case O::qualified: return "liveness_guide_7";
    }
    return {};
}

std::string message(EKYCDocumentModelMessageOutput output) { return localizedString(messageKey(output)); }

}  // namespace document_message

OCREntity::OCREntity(std::map<TVXDocumentSide, TVXImage> map) {
    for (auto& [side, image] : map) {
        // Null images are skipped, so a side present with no image counts as missing.
        if (image) images.emplace(side, std::move(image));
    }
}

std::vector<TVXDocumentSide> OCREntity::availableSides() const {
    std::vector<TVXDocumentSide> sides;
    // The order follows TVXDocumentSide::allSides, not the map's key order.
    for (auto side : TVXDocumentSide::allSides()) {
        if (images.count(side)) sides.push_back(side);
    }
    return sides;
}

std::vector<TVXImage> OCREntity::listImage() const {
    std::vector<TVXImage> out;
    // at() cannot throw here, because availableSides lists only sides present in the map.
    for (auto side : availableSides()) out.push_back(images.at(side));
    return out;
}

TVXImage OCREntity::image(TVXDocumentSide side) const {
    auto it = images.find(side);
    // Returns null for a side with no image.
    return it == images.end() ? nullptr : it->second;
}

void OCREntity::setImage(TVXImage image, TVXDocumentSide side) {
    // Passing a null image removes the side, so a side is never stored without an image.
    if (image) {
        images[side] = std::move(image);
    } else {
        images.erase(side);
    }
}

}  // namespace tvx
