#pragma once
// A small, forgiving DER/BER TLV reader and the extractors of the document security object
// (EF.SOD, a CMS SignedData carrying the LDS security object).
//
// Nothing here throws: malformed input ends a parse early or makes an extractor return
// nothing. Every length is checked against the bytes that remain before it is used.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/bytes.h"

namespace tvx {

class TVXCoreNFCASN1Parser {
public:
    // One parsed tag-length-value element.
    struct Node {
        // First byte of the tag field (0x5F for 5F1F, 0x7F for 7F61).
        std::uint8_t tag = 0;
        // Decoded length; always equal to value.size().
        std::int64_t length = 0;
        // Copy of the value bytes.
        Bytes value;
        // Bit 0x20 of the first tag byte.
        bool isConstructed = false;
        // The whole tag, all its bytes read big-endian (0x5F1F, 0x7F61, 0x30). Tags longer than
        // four bytes are not accepted by `parse`.
        std::uint32_t fullTag = 0;

        // Dotted text of an OBJECT IDENTIFIER node (tag 0x06); nothing for any other node, for
        // an empty value, or for an arc that does not fit in 64 bits.
        std::optional<std::string> oidString() const;
        // The children: `parse` of the value when constructed, none otherwise.
        std::vector<Node> children() const;
    };

    // The first SignerInfo of a SignedData, as passive authentication needs it.
    struct SignerInfo {
        // The signer's certificate: issuer Name (DER) and serial number (INTEGER content), or
        // the subject key identifier ([0]); the other stays empty.
        Bytes issuer;
        Bytes serialNumber;
        Bytes subjectKeyIdentifier;
        std::string digestAlgorithmOID;
        // The signed attributes as SET OF (tag 0x31): the bytes the signature covers.
        Bytes signedAttributes;
        // Value of the messageDigest attribute (1.2.840.113549.1.9.4).
        Bytes messageDigest;
        std::string signatureAlgorithmOID;
        Bytes signature;
    };

    // Digest algorithm OID of the LDS security object and data-group number → hash.
    struct DataGroupHashes {
        std::string algorithmOID;
        std::map<int, Bytes> hashes;
    };

    // Consecutive top-level TLVs of the input (one level; descend by parsing a node's value).
    static std::vector<Node> parse(ByteView data);

    // Reads a length field starting at `position`; on success returns the length and moves
    // `position` past the length field. The length is not checked against the input here.
    static std::optional<std::int64_t> readLength(ByteView data, std::size_t& position);

    // Tag byte, DER length (short form, or 0x81..0x84 with 1..4 bytes), value.
    static Bytes encodeTLV(std::uint8_t tag, ByteView value);
    // Same with every byte of a multi-byte tag (`fullTag` as in Node).
    static Bytes encodeTLVWithTag(std::uint32_t fullTag, ByteView value);

    // EF.SOD bytes (with or without the 0x77 application tag) → the SignedData TLV bytes.
    static std::optional<Bytes> extractSignedData(ByteView sod);
    // SignedData bytes → the DER bytes of every embedded certificate, in order.
    static std::vector<Bytes> extractCertificates(ByteView signedData);
    // SignedData bytes → the encapsulated LDS security object: the content of the first
    // encapsulated content info whose type is 2.23.136.1.1.1 or begins with "2.23.136" or "1.2"
    // (documents also carry the security object as plain id-data, 1.2.840.113549.1.7.1).
    static std::optional<Bytes> extractLDSSecurityObject(ByteView signedData);
    // LDS security object bytes → digest algorithm OID and the data-group hashes.
    static std::optional<DataGroupHashes> parseDataGroupHashes(ByteView ldsSecurityObject);
    // SignedData bytes → the first complete SignerInfo.
    static std::optional<SignerInfo> parseSignerInfo(ByteView signedData);
};

namespace asn1oid {
inline constexpr const char* signedData = "1.2.840.113549.1.7.2";
inline constexpr const char* ldsSecurityObject = "2.23.136.1.1.1";
inline constexpr const char* messageDigest = "1.2.840.113549.1.9.4";
inline constexpr const char* sha1 = "1.3.14.3.2.26";
inline constexpr const char* sha224 = "2.16.840.1.101.3.4.2.4";
inline constexpr const char* sha256 = "2.16.840.1.101.3.4.2.1";
inline constexpr const char* sha384 = "2.16.840.1.101.3.4.2.2";
inline constexpr const char* sha512 = "2.16.840.1.101.3.4.2.3";
}  // namespace asn1oid

}  // namespace tvx
