/*
 * Reads BER/DER tag-length-value data one level at a time and walks an EF.SOD down to the parts
 * passive authentication needs. `parse` splits a byte range into sibling Nodes, each holding its
 * own copy of the value, and `Node::children` re-parses that copy, so each step down is another
 * `parse`. `extractSignedData` strips the optional 0x77 wrapper and the ContentInfo, and its
 * output feeds `extractCertificates`, `extractLDSSecurityObject` and `parseSignerInfo`; the
 * security object then feeds `parseDataGroupHashes`. Malformed input ends a parse early or yields
 * an empty result.
 */
#include "nfc/chip/asn1.h"

#include <limits>

namespace tvx {

namespace {

using Node = TVXCoreNFCASN1Parser::Node;

// Compared against Node::tag, which holds only the first tag byte, so these constants match
// single-byte tags.
constexpr std::uint8_t kTagInteger = 0x02;
constexpr std::uint8_t kTagOctetString = 0x04;
constexpr std::uint8_t kTagOid = 0x06;
constexpr std::uint8_t kTagSequence = 0x30;
constexpr std::uint8_t kTagSet = 0x31;
constexpr std::uint8_t kTagContext0 = 0xA0;

// True when bits 0x80 and 0x20 are both set, so any constructed context or private tag passes
// (0xA0, 0xA1, 0xE0), not only [0]; callers use it to accept an explicit wrapper.
bool isContextConstructed(const Node& node) {
    return (node.tag & 0x80) != 0 && (node.tag & 0x20) != 0;
}

// Nothing when the node has no children, which includes any primitive node; otherwise the first
// child's OID text, itself nothing when that child is not tag 0x06. Used on AlgorithmIdentifier
// sequences.
std::optional<std::string> firstChildOid(const Node& node) {
    auto kids = node.children();
    if (kids.empty()) return std::nullopt;
    return kids.front().oidString();
}

// Exact text match against the five digest OIDs in asn1oid; any other algorithm makes
// parseDataGroupHashes skip that sequence.
bool isSupportedDigestOid(const std::string& oid) {
    return oid == asn1oid::sha1 || oid == asn1oid::sha224 || oid == asn1oid::sha256 ||
           oid == asn1oid::sha384 || oid == asn1oid::sha512;
}

// The ICAO security object's type (2.23.136.1.1.1) or any type under 2.23.136 or 1.2, compared
// as dotted text.
bool isSecurityObjectContentType(const std::optional<std::string>& oid) {
    // An empty optional (no OID child, or a first child that is not tag 0x06) is never accepted.
    if (!oid) return false;
    // The prefix tests work on characters of the dotted text; id-data (1.2.840.113549.1.7.1)
    // passes through the "1.2" test.
    return *oid == asn1oid::ldsSecurityObject || oid->starts_with("2.23.136") || oid->starts_with("1.2");
}

// Short form below 0x80; otherwise 0x80 | count followed by count big-endian bytes. Examples: 0x7F
// gives 7F, 0x80 gives 81 80, 300 gives 82 01 2C.
void appendLength(Bytes& out, std::size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    // Smallest byte count, from 1 to 4, that holds the length.
    int count = length < 0x100 ? 1 : length < 0x10000 ? 2 : length < 0x1000000 ? 3 : 4;
    out.push_back(static_cast<std::uint8_t>(0x80 | count));
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
}

}  // namespace

// Accepts the short form and long forms 0x81 to 0x88; 0x80, the indefinite form, and wider fields
// return nothing. On failure `position` may already be past the first length byte, so callers stop
// rather than retry.
std::optional<std::int64_t> TVXCoreNFCASN1Parser::readLength(ByteView data, std::size_t& position) {
    if (position >= data.size()) return std::nullopt;
    const std::uint8_t first = data[position++];
    if (first < 0x80) return first;
    if (first == 0x80 || first > 0x88) return std::nullopt;
    const std::size_t count = first & 0x7F;
    // After the increment `position` is at most data.size(), so this rejects a length field cut
    // off by the end of the input.
    if (data.size() - position < count) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | data[position + i];
    // Keeps the signed result non-negative; for example 0x88 followed by eight 0xFF bytes returns
    // nothing.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    position += count;
    return static_cast<std::int64_t>(value);
}

// Stops at the first unreadable length, value running past the end, or over-wide tag, and returns
// the nodes read before it, so trailing junk shortens the result instead of failing it.
std::vector<Node> TVXCoreNFCASN1Parser::parse(ByteView data) {
    std::vector<Node> nodes;
    std::size_t p = 0;
    const std::size_t n = data.size();
    while (p < n) {
        const std::uint8_t first = data[p++];
        std::uint32_t fullTag = first;
        // All five low bits set marks a multi-byte tag; for example 5F 1F gives fullTag 0x5F1F and
        // 7F 61 gives 0x7F61.
        if ((first & 0x1F) == 0x1F) {
            // High tag number form: further tag bytes while the previous one has bit 7 set.
            int extra = 0;
            // If the input ends inside the tag, this loop ends and readLength below fails, ending
            // the parse.
            while (p < n) {
                const std::uint8_t b = data[p++];
                if (++extra > 3) return nodes;  // tag wider than four bytes: not a tag we know
                fullTag = (fullTag << 8) | b;
                if ((b & 0x80) == 0) break;
            }
        }
        auto length = readLength(data, p);
        if (!length) break;
        const std::uint64_t len = static_cast<std::uint64_t>(*length);
        // Comparing against the bytes left instead of p + len keeps a huge declared length from
        // wrapping the sum.
        if (len > n - p) break;
        Node node;
        // Only the first tag byte goes here, so checks against 0x30, 0x31 or 0xA0 elsewhere see
        // multi-byte tags only through fullTag.
        node.tag = first;
        node.fullTag = fullTag;
        node.length = *length;
        // The copy lets nodes outlive the input view; children() parses this copy.
        node.value.assign(data.begin() + static_cast<std::ptrdiff_t>(p),
                          data.begin() + static_cast<std::ptrdiff_t>(p + len));
        node.isConstructed = (first & 0x20) != 0;
        nodes.push_back(std::move(node));
        p += len;
    }
    return nodes;
}

// A primitive node never yields children even if its value looks like TLVs; an OCTET STRING
// wrapping a SEQUENCE has to be parsed explicitly, as extractLDSSecurityObject does.
std::vector<Node> Node::children() const {
    if (!isConstructed) return {};
    return TVXCoreNFCASN1Parser::parse(value);
}

// Each subidentifier is base-128 big-endian, bit 7 marking continuation. Example: value 2A 86 48
// 86 F7 0D gives subids 42, 840, 113549 and the text "1.2.840.113549".
std::optional<std::string> Node::oidString() const {
    if (tag != kTagOid || value.empty()) return std::nullopt;
    std::vector<std::uint64_t> subids;
    std::uint64_t current = 0;
    bool open = false;
    for (std::uint8_t b : value) {
        // Refuses before the shift would push bits out of 64.
        if (current > (std::numeric_limits<std::uint64_t>::max() >> 7)) return std::nullopt;
        current = (current << 7) | (b & 0x7F);
        open = true;
        if ((b & 0x80) == 0) {
            subids.push_back(current);
            current = 0;
            open = false;
        }
    }
    (void)open;  // an unterminated last group is dropped
    // A value of only continuation bytes closes no group and gives an empty string rather than
    // nothing.
    if (subids.empty()) return std::string();
    std::string text;
    const std::uint64_t s = subids.front();
    // The first subidentifier packs the first two arcs as 40·X + Y; everything from 80 up belongs
    // to arc 2, so subid 180 becomes "2.100".
    if (s < 40) {
        text = "0." + std::to_string(s);
    } else if (s < 80) {
        text = "1." + std::to_string(s - 40);
    } else {
        text = "2." + std::to_string(s - 80);
    }
    for (std::size_t i = 1; i < subids.size(); ++i) text += "." + std::to_string(subids[i]);
    return text;
}

// The reserve of 6 covers the tag byte plus the longest length field appendLength writes (5
// bytes).
Bytes TVXCoreNFCASN1Parser::encodeTLV(std::uint8_t tag, ByteView value) {
    Bytes out;
    out.reserve(value.size() + 6);
    out.push_back(tag);
    appendLength(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Writes fullTag big-endian, dropping leading zero bytes but always the last byte: 0x30 gives 30,
// 0x5F1F gives 5F 1F, 0 gives 00. The reserve of 9 covers four tag bytes and five length bytes.
Bytes TVXCoreNFCASN1Parser::encodeTLVWithTag(std::uint32_t fullTag, ByteView value) {
    Bytes out;
    out.reserve(value.size() + 9);
    bool started = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto b = static_cast<std::uint8_t>(fullTag >> shift);
        if (b != 0 || started || shift == 0) {
            out.push_back(b);
            started = true;
        }
    }
    appendLength(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Without the 0x77 wrapper the input is taken as the ContentInfo itself. Its first child must be
// the signedData OID and its second an explicit context wrapper, whose value, the SignedData TLV,
// is returned.
std::optional<Bytes> TVXCoreNFCASN1Parser::extractSignedData(ByteView sod) {
    Bytes inner;
    ByteView content = sod;
    if (!sod.empty() && sod[0] == 0x77) {
        auto wrapper = parse(sod);
        if (wrapper.empty()) return std::nullopt;
        // `inner` owns the unwrapped bytes so `content` still points at live memory after
        // `wrapper` goes out of scope.
        inner = std::move(wrapper.front().value);
        content = inner;
    }
    auto top = parse(content);
    if (top.empty()) return std::nullopt;
    auto kids = top.front().children();
    if (kids.size() < 2) return std::nullopt;
    // Comparing optionals means a first child that is not an OID (nothing) also fails.
    if (kids[0].oidString() != std::optional<std::string>(asn1oid::signedData)) return std::nullopt;
    if (!isContextConstructed(kids[1])) return std::nullopt;
    return kids[1].value;
}

// Returns the elements of the first [0] child, the certificates field, each rebuilt from fullTag
// and value; empty when there is no such child. The rebuilt length is minimal DER, so bytes can
// differ from the input where a longer length form was used.
std::vector<Bytes> TVXCoreNFCASN1Parser::extractCertificates(ByteView signedData) {
    auto top = parse(signedData);
    if (top.empty()) return {};
    std::vector<Bytes> certificates;
    for (const auto& child : top.front().children()) {
        if (child.tag != kTagContext0) continue;
        for (const auto& cert : parse(child.value)) certificates.push_back(encodeTLVWithTag(cert.fullTag, cert.value));
        // Only the first [0] child is read.
        break;
    }
    return certificates;
}

// The encapsulated content info is found as a SEQUENCE child whose first child is an accepted
// content type and whose second is an explicit wrapper. When that wrapper holds an OCTET STRING
// its contents are returned, otherwise the wrapper's raw value.
std::optional<Bytes> TVXCoreNFCASN1Parser::extractLDSSecurityObject(ByteView signedData) {
    auto top = parse(signedData);
    if (top.empty()) return std::nullopt;
    for (const auto& child : top.front().children()) {
        // The digestAlgorithms SET and the [0] certificates are skipped by tag; a SEQUENCE failing
        // the checks below is skipped too, not fatal.
        if (child.tag != kTagSequence) continue;
        auto info = child.children();
        if (info.size() < 2) continue;
        if (!isSecurityObjectContentType(info[0].oidString())) continue;
        if (!isContextConstructed(info[1])) continue;
        auto content = parse(info[1].value);
        if (!content.empty() && content.front().tag == kTagOctetString) return content.front().value;
        return info[1].value;
    }
    return std::nullopt;
}

// The version INTEGER and other non-SEQUENCE children are passed over; the first SEQUENCE whose
// first child is a supported digest OID sets the algorithm, and hashes come only from SEQUENCEs
// after it.
std::optional<TVXCoreNFCASN1Parser::DataGroupHashes> TVXCoreNFCASN1Parser::parseDataGroupHashes(
    ByteView ldsSecurityObject) {
    auto top = parse(ldsSecurityObject);
    if (top.empty()) return std::nullopt;
    auto kids = top.front().children();
    if (kids.size() < 2) return std::nullopt;

    DataGroupHashes result;
    std::size_t algorithmIndex = kids.size();
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (kids[i].tag != kTagSequence) continue;
        auto oid = firstChildOid(kids[i]);
        if (oid && isSupportedDigestOid(*oid)) {
            result.algorithmOID = *oid;
            algorithmIndex = i;
            break;
        }
    }
    if (algorithmIndex == kids.size()) return std::nullopt;

    // Stops after the first later SEQUENCE that produced any entry; hashes from further sequences
    // are never merged in.
    for (std::size_t i = algorithmIndex + 1; i < kids.size() && result.hashes.empty(); ++i) {
        if (kids[i].tag != kTagSequence) continue;
        for (const auto& entry : kids[i].children()) {
            if (entry.tag != kTagSequence) continue;
            auto fields = entry.children();
            if (fields.size() < 2 || fields[0].tag != kTagInteger || fields[1].tag != kTagOctetString) continue;
            // INTEGER content read big-endian as unsigned: 01 gives 1, 0E gives 14, empty gives 0.
            // A number above INT_MAX drops only that entry, and a repeated number overwrites the
            // earlier hash.
            std::uint64_t number = 0;
            bool fits = true;
            for (std::uint8_t b : fields[0].value) {
                number = (number << 8) | b;
                if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
                    fits = false;
                    break;
                }
            }
            if (fits) result.hashes[static_cast<int>(number)] = fields[1].value;
        }
    }
    // Also nothing when the algorithm was found but no entry could be read.
    if (result.hashes.empty()) return std::nullopt;
    return result;
}

// SET children are tried from the last, where signerInfos sits in SignedData; a digestAlgorithms
// element has too few fields for the five-field test below.
std::optional<TVXCoreNFCASN1Parser::SignerInfo> TVXCoreNFCASN1Parser::parseSignerInfo(ByteView signedData) {
    auto top = parse(signedData);
    if (top.empty()) return std::nullopt;
    auto kids = top.front().children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (it->tag != kTagSet) continue;
        auto set = it->children();
        if (set.empty()) continue;
        auto f = set.front().children();
        // With at least five fields, the cursor is at most 3 when the [0] check runs, so the
        // unguarded f[i] reads stay in range; later steps check i against f.size().
        if (f.size() < 5) continue;

        SignerInfo info;
        std::size_t i = 0;
        // A leading INTEGER is the version. Each later step advances the cursor only when its
        // expected tag is present, so an absent part leaves the cursor on the next field.
        if (f[0].tag == kTagInteger) i = 1;
        if (f[i].tag == kTagSequence) {
            // issuerAndSerialNumber
            const auto sid = f[i].children();
            if (sid.size() == 2 && sid[0].tag == kTagSequence && sid[1].tag == kTagInteger) {
                // The Name is rebuilt as a SEQUENCE TLV to give DER bytes comparable with a
                // certificate's issuer; the serial keeps only the INTEGER content.
                info.issuer = encodeTLV(kTagSequence, sid[0].value);
                info.serialNumber = sid[1].value;
            }
            ++i;
        } else if (f[i].fullTag == 0x80) {
            // subjectKeyIdentifier [0]
            info.subjectKeyIdentifier = f[i].value;
            ++i;
        }
        if (f[i].tag == kTagSequence) {
            info.digestAlgorithmOID = firstChildOid(f[i]).value_or("");
            ++i;
        }
        // The signature covers the signed attributes under a SET tag. A [0] value that is exactly
        // one SET TLV, re-encoding to the same bytes, is kept as is; any other value, such as
        // attributes placed directly under [0], is wrapped in a new SET.
        if (f[i].tag == kTagContext0) {
            const Bytes& raw = f[i].value;
            auto asSet = parse(raw);
            if (asSet.size() == 1 && asSet[0].tag == kTagSet && encodeTLV(kTagSet, asSet[0].value) == raw) {
                info.signedAttributes = raw;
            } else {
                info.signedAttributes = encodeTLV(kTagSet, raw);
            }
            // Each attribute is SEQUENCE { OID, SET of values }; for messageDigest the first
            // value, when an OCTET STRING, is kept, and a later messageDigest attribute overwrites
            // it.
            for (const auto& attribute : f[i].children()) {
                auto parts = attribute.children();
                if (parts.size() < 2 || parts[0].oidString() != std::optional<std::string>(asn1oid::messageDigest)) {
                    continue;
                }
                auto values = parts[1].children();
                if (!values.empty() && values[0].tag == kTagOctetString) info.messageDigest = values[0].value;
            }
            ++i;
        }
        if (i < f.size() && f[i].tag == kTagSequence) {
            info.signatureAlgorithmOID = firstChildOid(f[i]).value_or("");
            ++i;
        }
        // The signature must be an OCTET STRING; fields after it are ignored.
        if (i < f.size() && f[i].tag == kTagOctetString) info.signature = f[i].value;

        // The signer identifier is not required, only these five; otherwise the next earlier SET
        // is tried.
        if (!info.digestAlgorithmOID.empty() && !info.signedAttributes.empty() && !info.messageDigest.empty() &&
            !info.signatureAlgorithmOID.empty() && !info.signature.empty()) {
            return info;
        }
    }
    return std::nullopt;
}

}  // namespace tvx
