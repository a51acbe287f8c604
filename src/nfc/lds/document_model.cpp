/*
 * Derives the DocumentModel's DG1 texts and DG2 face from the data groups that were read, caching
 * each on its first call, and builds the export dictionary for the chip data. Each DG1 getter goes
 * through dg1Element, so a missing DG1, a group that is not a DataGroup1 or a missing tag all
 * yield that getter's fallback text. chipDataDictionary calls faceImage and then overwrites
 * chipData and additionalImage.
 */
#include "nfc/lds/document_model.h"

#include <algorithm>
#include <cctype>

#include "core/image_codec.h"
#include "nfc/lds/com_dg1.h"
#include "nfc/lds/data_group2_7.h"
#include "nfc/lds/face_image.h"
#include "platform/foundation/base64.h"

namespace tvx {

// Returns a value only when DG1 was read, is a DataGroup1 and holds the tag among its elements.
std::optional<std::string> DocumentModel::dg1Element(const std::string& tag) const {
    const auto found = dataGroupsRead.find(DataGroupId::DG1);
    if (found == dataGroupsRead.end()) return std::nullopt;
    const auto* dg1 = dynamic_cast<const DataGroup1*>(found->second.get());
    if (!dg1) return std::nullopt;
    const auto element = dg1->elements().find(tag);
    if (element == dg1->elements().end()) return std::nullopt;
    return element->second;
}

const std::string& DocumentModel::documentNumber() {
    // Computed once and then kept, so a DG1 that is read after the first call does not change the
    // value.
    if (!documentNumber_) {
        std::string text = dg1Element("5A").value_or("?");
        // Strips every '<' filler, e.g. "AB12345<<" becomes "AB12345"; the fallback "?" passes
        // through unchanged.
        text.erase(std::remove(text.begin(), text.end(), '<'), text.end());
        documentNumber_ = text;
    }
    return *documentNumber_;
}

const std::string& DocumentModel::documentExpiryDate() {
    if (!documentExpiryDate_) documentExpiryDate_ = dg1Element("59").value_or("?");
    return *documentExpiryDate_;
}

const std::string& DocumentModel::dateOfBirth() {
    if (!dateOfBirth_) dateOfBirth_ = dg1Element("5F57").value_or("?");
    return *dateOfBirth_;
}

const std::string& DocumentModel::idDocumentMRZ() {
    if (!idDocumentMRZ_) idDocumentMRZ_ = dg1Element("5F1F").value_or("NOT FOUND");
    return *idDocumentMRZ_;
}

TVXImage DocumentModel::faceImage() const {
    if (!faceImage_) {
        const auto found = dataGroupsRead.find(DataGroupId::DG2);
        const auto* dg2 = found == dataGroupsRead.end() ? nullptr : dynamic_cast<const DataGroup2*>(found->second.get());
        // Caches a null image when DG2 is absent, is not a DataGroup2 or has no image data, so the
        // lookup is not repeated on later calls.
        faceImage_ = dg2 && !dg2->imageData().empty() ? chipImageFromData(dg2->imageData()) : nullptr;
    }
    return *faceImage_;
}

void DocumentModel::setFaceImage(TVXImage face) { faceImage_ = std::move(face); }

std::map<std::string, std::string> DocumentModel::chipDataDictionary(const std::vector<DataGroupId>& identifiers) {
    std::map<std::string, std::string> result;
    for (DataGroupId id : identifiers) {
        const auto found = dataGroupsRead.find(id);
        if (found == dataGroupsRead.end() || !found->second) continue;
        std::string key = data_group_id::getName(id);
        // Lower-cases the group name for the key; passing an unsigned char keeps tolower defined
        // for every byte.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        result[key] = platform::base64Encode(found->second->data());
    }
    // The three authentication texts are always written, even when empty; the face key appears
    // only when there is a face, and it holds an empty string when JPEG encoding fails.
    result["aAResult"] = aAResult;
    result["challenge"] = challenge;
    result["eACCAResult"] = eACCAResult;
    const TVXImage face = faceImage();
    if (face) {
        const auto jpeg = jpegData(face, 1.0);
        result["face"] = jpeg ? platform::base64Encode(*jpeg) : std::string();
    }
    TVXAnyDictionary entries;
    for (const auto& [key, value] : result) entries[key] = value;
    chipData = std::move(entries);
    additionalImage = face;
    return result;
}

}  // namespace tvx
