#pragma once
// X.509 certificates read from DER (OpenSSL underneath). Certificates serve as key containers
// and for display; no chain, validity or revocation checks are made here.

#include <memory>
#include <optional>
#include <string>

#include "platform/crypto/verify.h"
#include "platform/foundation/bytes.h"

struct x509_st;

namespace tvx::platform {

class X509Certificate {
public:
    // Parses one DER certificate; the whole input must be the certificate.
    static std::optional<X509Certificate> fromDER(ByteView der);

    const Bytes& der() const { return der_; }
    // The subject public key; none when OpenSSL cannot read it.
    std::optional<PublicKey> publicKey() const;
    // The DER SubjectPublicKeyInfo as it stands in the certificate.
    Bytes subjectPublicKeyInfo() const;
    // One-line distinguished names (RFC 2253 form), serial number in upper-case hexadecimal,
    // validity as "YYYYMMDDHHMMSSZ", the dotted OIDs of the signature and key algorithms.
    std::string subject() const;
    std::string issuer() const;
    std::string serialNumber() const;
    std::string notBefore() const;
    std::string notAfter() const;
    std::string signatureAlgorithmOID() const;
    std::string publicKeyAlgorithmOID() const;

    x509_st* native() const { return cert_.get(); }

private:
    X509Certificate(std::shared_ptr<x509_st> cert, Bytes der) : cert_(std::move(cert)), der_(std::move(der)) {}
    std::shared_ptr<x509_st> cert_;
    Bytes der_;
};

}  // namespace tvx::platform
