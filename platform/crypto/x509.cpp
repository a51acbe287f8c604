/*
 * Parses one DER certificate into an OpenSSL X509 object and answers questions about it as plain
 * strings and bytes. fromDER owns the parsed object through a shared_ptr whose deleter is
 * X509_free, so copies of an X509Certificate share one object. It also keeps its own copy of the
 * input DER. The accessors read fields straight from that object, and the helpers below turn
 * names, times and OIDs into text. Every string accessor answers an empty string when OpenSSL
 * cannot produce the value.
 */
#include "platform/crypto/x509.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace tvx::platform {

namespace {

// Prints through a memory BIO and copies the BIO's buffer into the string before BIO_free releases
// it; an empty string comes back when the BIO cannot be created.
std::string nameText(const X509_NAME* name) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return out;
}

std::string timeText(const ASN1_TIME* time) {
    // Converting to GeneralizedTime lets a UTCTime with a two-digit year and a GeneralizedTime
    // both come out in the same four-digit-year text; the converted copy is freed after its bytes
    // are copied.
    ASN1_GENERALIZEDTIME* general = ASN1_TIME_to_generalizedtime(time, nullptr);
    if (!general) return {};
    std::string out(reinterpret_cast<const char*>(ASN1_STRING_get0_data(general)),
                    static_cast<std::size_t>(ASN1_STRING_length(general)));
    ASN1_GENERALIZEDTIME_free(general);
    return out;
}

std::string oidText(const ASN1_OBJECT* object) {
    char buffer[128];
    // The flag 1 asks for the dotted numeric form instead of a registered name; a length of zero
    // or less gives an empty string.
    const int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

std::optional<X509Certificate> X509Certificate::fromDER(ByteView der) {
    if (der.empty()) return std::nullopt;
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) return std::nullopt;
    // d2i_X509 advances p past the bytes it consumed, so any trailing data after the certificate
    // leaves p short of the end and the whole input is rejected.
    if (p != der.data() + der.size()) {
        X509_free(cert);
        return std::nullopt;
    }
    return X509Certificate(std::shared_ptr<X509>(cert, X509_free), Bytes(der.begin(), der.end()));
}

std::optional<PublicKey> X509Certificate::publicKey() const {
    // X509_get_pubkey hands out a new reference to the key, which adopt takes over, so the
    // PublicKey stays valid on its own.
    EVP_PKEY* key = X509_get_pubkey(cert_.get());
    if (!key) return std::nullopt;
    return PublicKey::adopt(key);
}

Bytes X509Certificate::subjectPublicKeyInfo() const {
    unsigned char* buffer = nullptr;
    // With a null buffer pointer, i2d allocates the output itself; it is copied into Bytes and
    // then released with OPENSSL_free.
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert_.get()), &buffer);
    if (length <= 0) return {};
    Bytes out(buffer, buffer + length);
    OPENSSL_free(buffer);
    return out;
}

std::string X509Certificate::subject() const { return nameText(X509_get_subject_name(cert_.get())); }
std::string X509Certificate::issuer() const { return nameText(X509_get_issuer_name(cert_.get())); }

std::string X509Certificate::serialNumber() const {
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert_.get()), nullptr);
    if (!bn) return {};
    // BN_bn2hex returns an allocated C string that must be freed after copying; a null result
    // gives an empty string.
    char* hex = BN_bn2hex(bn);
    std::string out = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(bn);
    return out;
}

std::string X509Certificate::notBefore() const { return timeText(X509_get0_notBefore(cert_.get())); }
std::string X509Certificate::notAfter() const { return timeText(X509_get0_notAfter(cert_.get())); }

std::string X509Certificate::signatureAlgorithmOID() const {
    // This reads the algorithm inside the signed TBSCertificate, not the outer signatureAlgorithm
    // field that follows it.
    const X509_ALGOR* algorithm = X509_get0_tbs_sigalg(cert_.get());
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    return object ? oidText(object) : std::string();
}

std::string X509Certificate::publicKeyAlgorithmOID() const {
    ASN1_OBJECT* object = nullptr;
    X509_PUBKEY_get0_param(&object, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(cert_.get()));
    return object ? oidText(object) : std::string();
}

}  // namespace tvx::platform
