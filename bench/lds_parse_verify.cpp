// Parsing and passive authentication of one passport read, beside two references: its floor
// (the SHA-256 of the same files plus one OpenSSL ECDSA verification with a ready key) and the
// same check written with OpenSSL's CMS verification (d2i_CMS + CMS_verify without the chain
// check, plus the data-group hash comparisons).

#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <map>

#include "nfc/lds/com_dg1.h"
#include "nfc/lds/data_group2_7.h"
#include "nfc/lds/sod_verifier.h"
#include "platform/crypto/digest.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace {

using namespace tvx;

struct Files {
    std::map<int, Bytes> groups;
    Bytes sod;
};

const Files& files() {
    static const Files f = [] {
        Files out;
        out.groups = {{1, testkit::readChipFixture("dg1_td3.bin")},  {2, testkit::readChipFixture("dg2_jpeg.bin")},
                      {11, testkit::readChipFixture("dg11.bin")},    {12, testkit::readChipFixture("dg12.bin")},
                      {13, testkit::readChipFixture("dg13.bin")},    {14, testkit::readChipFixture("dg14_p256_aes.bin")},
                      {15, testkit::readChipFixture("dg15_rsa.bin")}};
        out.sod = testkit::readChipFixture("sod_ds_p256_sha256.bin");
        return out;
    }();
    return f;
}

void BM_ParseAndVerify_ours(benchmark::State& state) {
    const Files& f = files();
    for (auto _ : state) {
        auto dg1 = DataGroup::create<DataGroup1>(f.groups.at(1));
        auto dg2 = DataGroup::create<DataGroup2>(f.groups.at(2));
        const auto parsed = TVXCoreNFCSODVerifier::parseSOD(f.sod);
        const auto outcome = TVXCoreNFCSODVerifier::verify(*parsed, f.groups);
        if (outcome.kind != TVXCoreNFCSODVerifier::VerificationOutcome::Kind::success) state.SkipWithError("not verified");
        benchmark::DoNotOptimize(dg1);
        benchmark::DoNotOptimize(dg2);
    }
}
BENCHMARK(BM_ParseAndVerify_ours)->Name("BM_ParseAndVerify/ours");

void BM_ParseAndVerify_floor(benchmark::State& state) {
    const Files& f = files();
    // The signer's key and signature, prepared outside the loop.
    const auto parsed = TVXCoreNFCSODVerifier::parseSOD(f.sod);
    EVP_PKEY* key = X509_get_pubkey(parsed->certificates.front().secCertificate()->native());
    const Bytes& signature = parsed->signerInfo.signature;
    const Bytes& signedAttributes = parsed->signerInfo.signedAttributes;
    for (auto _ : state) {
        for (const auto& [n, bytes] : f.groups) benchmark::DoNotOptimize(platform::sha256(bytes));
        benchmark::DoNotOptimize(platform::sha256(f.sod));
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key);
        const int ok = EVP_DigestVerify(ctx, signature.data(), signature.size(), signedAttributes.data(),
                                        signedAttributes.size());
        EVP_MD_CTX_free(ctx);
        if (ok != 1) state.SkipWithError("not verified");
    }
    EVP_PKEY_free(key);
}
BENCHMARK(BM_ParseAndVerify_floor)->Name("BM_ParseAndVerify/floor");

// The floor plus what OpenSSL itself needs to take the signer's key from the SOD: one
// d2i_X509 of the document-signer certificate (under OpenSSL 3.0 most of its time goes into
// decoding the public key).
void BM_ParseAndVerify_floorWithCertificate(benchmark::State& state) {
    const Files& f = files();
    const auto parsed = TVXCoreNFCSODVerifier::parseSOD(f.sod);
    const Bytes& der = parsed->certificates.front().derData;
    const Bytes& signature = parsed->signerInfo.signature;
    const Bytes& signedAttributes = parsed->signerInfo.signedAttributes;
    for (auto _ : state) {
        for (const auto& [n, bytes] : f.groups) benchmark::DoNotOptimize(platform::sha256(bytes));
        benchmark::DoNotOptimize(platform::sha256(f.sod));
        const unsigned char* p = der.data();
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        EVP_PKEY* key = X509_get_pubkey(cert);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key);
        const int ok = EVP_DigestVerify(ctx, signature.data(), signature.size(), signedAttributes.data(),
                                        signedAttributes.size());
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
        X509_free(cert);
        if (ok != 1) state.SkipWithError("not verified");
    }
}
BENCHMARK(BM_ParseAndVerify_floorWithCertificate)->Name("BM_ParseAndVerify/floor_with_certificate");

// What a developer would write with OpenSSL instead: the CMS verified by CMS_verify (signer
// certificate taken from the object, no chain check), then each file's SHA-256 looked up in
// the signed LDS security object.
void BM_ParseAndVerify_cms(benchmark::State& state) {
    const Files& f = files();
    // The CMS inside the 0x77 wrapper (77 82 hi lo).
    const Bytes cms(f.sod.begin() + 4, f.sod.end());
    for (auto _ : state) {
        auto dg1 = DataGroup::create<DataGroup1>(f.groups.at(1));
        auto dg2 = DataGroup::create<DataGroup2>(f.groups.at(2));
        const unsigned char* p = cms.data();
        CMS_ContentInfo* info = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cms.size()));
        BIO* out = BIO_new(BIO_s_mem());
        const int ok = info ? CMS_verify(info, nullptr, nullptr, nullptr, out, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) : 0;
        char* content = nullptr;
        const long length = BIO_get_mem_data(out, &content);
        const Bytes lds(content, content + std::max(length, 0L));
        bool hashes = true;
        for (const auto& [n, bytes] : f.groups) {
            const Bytes h = platform::sha256(bytes);
            hashes = hashes && std::search(lds.begin(), lds.end(), h.begin(), h.end()) != lds.end();
        }
        BIO_free(out);
        CMS_ContentInfo_free(info);
        if (ok != 1 || !hashes) state.SkipWithError("not verified");
        benchmark::DoNotOptimize(dg1);
        benchmark::DoNotOptimize(dg2);
    }
}
BENCHMARK(BM_ParseAndVerify_cms)->Name("BM_ParseAndVerify/cms");

}  // namespace

