#pragma once
// DG14 (security infos; its body is not decoded here: chip authentication parses DG14
// itself) and DG15 (the active-authentication public key).

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nfc/lds/asn1_item.h"
#include "nfc/lds/data_group.h"
#include "nfc/lds/security_info.h"
#include "platform/crypto/verify.h"

namespace tvx {

class DataGroup14 : public DataGroup {
public:
    const std::shared_ptr<ASN1Item>& asn1() const { return asn1_; }
    const std::vector<std::shared_ptr<SecurityInfo>>& securityInfos() const { return securityInfos_; }

protected:
    friend class DataGroup;
    DataGroup14() = default;
    void parse(const Bytes& data) override;

private:
    std::shared_ptr<ASN1Item> asn1_;
    std::vector<std::shared_ptr<SecurityInfo>> securityInfos_;
};

class DataGroup15 : public DataGroup {
public:
    // When true (the default) no platform key object is made from the body.
    static std::atomic<bool> skipSecKeyParsing;

    const std::optional<platform::PublicKey>& rsaPublicKey() const { return rsaPublicKey_; }
    const std::optional<platform::PublicKey>& ecdsaPublicKey() const { return ecdsaPublicKey_; }
    // The EC public point as stored (normally 04 || X || Y).
    const std::optional<Bytes>& rawPublicKeyBytes() const { return rawPublicKeyBytes_; }
    // The named curve's OID content bytes as upper-case hexadecimal ("2B2403030208010107").
    const std::optional<std::string>& curveOID() const { return curveOID_; }
    bool isBrainpoolCurve() const { return isBrainpoolCurve_; }

    // The EC point and curve text of a SubjectPublicKeyInfo-like body, or none.
    static std::optional<std::pair<Bytes, std::string>> extractECPublicKey(ByteView body);

protected:
    friend class DataGroup;
    DataGroup15() = default;
    void parse(const Bytes& data) override;

private:
    std::optional<platform::PublicKey> rsaPublicKey_;
    std::optional<platform::PublicKey> ecdsaPublicKey_;
    std::optional<Bytes> rawPublicKeyBytes_;
    std::optional<std::string> curveOID_;
    bool isBrainpoolCurve_ = false;
};

}  // namespace tvx
