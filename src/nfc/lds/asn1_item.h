#pragma once
// Types kept from an earlier design that handled ASN.1 as lines of a text dump and
// certificates as wrapped platform certificates. Other types still store them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/x509.h"

namespace tvx {

// One line of an asn1parse-style dump: "offset:d=depth hl=header l=length cons|prim: TYPE[:value]".
class ASN1Item {
public:
    explicit ASN1Item(const std::string& line);

    std::int64_t pos = -1;
    std::int64_t depth = -1;
    std::int64_t headerLen = -1;
    std::int64_t length = -1;
    std::string itemType;
    std::string type;
    std::string value;
    std::string line;
    // The enclosing item; held weakly so that an item and its children never own each other.
    std::weak_ptr<ASN1Item> parent;
    std::vector<std::shared_ptr<ASN1Item>> children;

    std::string debugDescription() const;
};

// No operation of it is used.
class SimpleASN1DumpParser {};

class X509Wrapper {
public:
    struct ParsedInfo {
        std::optional<std::string> serialNumber, signatureAlgorithm, publicKeyAlgorithm, issuer, subject, notBefore,
            notAfter;
    };
    explicit X509Wrapper(platform::X509Certificate cert) : cert(std::move(cert)) {}
    platform::X509Certificate cert;
    // Read from the certificate on first use.
    const ParsedInfo& parsedInfo() const;

private:
    mutable std::optional<ParsedInfo> parsedInfo_;
};

enum class CertificateType { documentSigningCertificate, issuerSigningCertificate };

}  // namespace tvx
