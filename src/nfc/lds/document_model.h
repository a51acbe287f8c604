#pragma once
// The result of one chip read: parsed data groups, authentication statuses and results, values
// derived from DG1 and DG2, and the export of the chip data for the verification service.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nfc/lds/asn1_item.h"
#include "nfc/lds/data_group.h"
#include "core/image_ref.h"
#include "core/nfc_data.h"
#include "nfc/lds/security_info.h"
#include "platform/crypto/verify.h"
#include "platform/foundation/error.h"

namespace tvx {

enum class DocumentAuthenticationStatus { notDone, success, failed };

// The document security object file (tag 0x77); verification works on the file's bytes.
class SOD : public DataGroup {
public:
    Bytes pkcs7CertificateData;
    std::optional<platform::PublicKey> cachedPublicKey;

protected:
    friend class DataGroup;
    SOD() = default;
};

class DocumentModel {
public:
    DocumentModel() = default;

    // Derived from DG1 on first read and then kept: the document number without fillers
    // ("?" without DG1), expiry and birth dates as YYMMDD ("?"), the whole MRZ ("NOT FOUND").
    const std::string& documentNumber();
    const std::string& documentExpiryDate();
    const std::string& dateOfBirth();
    const std::string& idDocumentMRZ();

    // The face image decoded from DG2's image data (none when absent or undecodable). It is
    // decoded once: a read hands over the picture it decoded away from the main queue with
    // setFaceImage; otherwise the first call decodes it and later calls reuse it.
    TVXImage faceImage() const;
    void setFaceImage(TVXImage face);

    // Exports every data group of `identifiers` that was read (Base64 of the whole file under
    // its lower-case name), the three authentication texts and the face as a Base64 JPEG.
    // Also stores the entries in chipData and the face in additionalImage.
    std::map<std::string, std::string> chipDataDictionary(const std::vector<DataGroupId>& identifiers);

    std::vector<DataGroupId> dataGroupsAvailable;
    std::map<DataGroupId, std::shared_ptr<DataGroup>> dataGroupsRead;
    std::map<DataGroupId, DataGroupHash> dataGroupHashes;
    std::shared_ptr<CardAccess> cardAccess;
    DocumentAuthenticationStatus BACStatus = DocumentAuthenticationStatus::notDone;
    DocumentAuthenticationStatus PACEStatus = DocumentAuthenticationStatus::notDone;
    DocumentAuthenticationStatus chipAuthenticationStatus = DocumentAuthenticationStatus::notDone;
    // Public to the host: the exported dictionary and the face.
    std::optional<TVXAnyDictionary> chipData;
    TVXImage additionalImage;
    bool documentCorrectlySigned = false;
    bool documentSigningCertificateVerified = false;
    bool documentDataNotTampered = false;
    bool activeAuthenticationPassed = false;
    Bytes activeAuthenticationChallenge;
    Bytes activeAuthenticationSignature;
    std::vector<ErrorPtr> verificationErrors;
    std::string challenge;
    std::string aAResult;
    std::string eACCAResult;
    std::map<CertificateType, std::shared_ptr<X509Wrapper>> certificateSigningGroups;

private:
    std::optional<std::string> dg1Element(const std::string& tag) const;
    std::optional<std::string> documentNumber_, documentExpiryDate_, dateOfBirth_, idDocumentMRZ_;
    mutable std::optional<TVXImage> faceImage_;
};

}  // namespace tvx
