/*
 * Checks that each listed generator output, including keys and certificates, exists at
 * chipFixturePath; a failure names the missing file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/fixtures/chip_fixtures.h"

namespace tvx {
namespace {

TEST(ChipFixtures, GeneratorProducesTheListedFiles) {
    for (const char* name : {"csca.pem", "ds_rsa.pem", "ds_pss.pem", "ds_p256.pem", "ds_p384.pem", "ds_bp256.pem",
                             "ds_bp384.pem", "dg1_td3.bin", "dg1_td1.bin", "dg2_jpeg.bin", "dg2_jp2.bin",
                             "dg2_j2k.bin", "dg11.bin", "dg12.bin", "dg13.bin", "dg14_p256_aes.bin",
                             "dg15_rsa.bin", "dg15_p256.bin", "sod_ds_p256_sha256.bin", "sod_card.bin",
                             "ca_p256.key", "aa_rsa.key"}) {
        EXPECT_TRUE(std::filesystem::exists(testkit::chipFixturePath(name))) << name;
    }
}

}  // namespace
}  // namespace tvx
