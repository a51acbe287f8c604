#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace tvx::test {
namespace {

TEST_F(SimulatedReadTest, PassportReadsCompletely) {
    install(testkit::passportChip());
    auto outcome = read(testkit::kPassportMRZKey, TVXCoreNFCDocumentType::passport);
    ASSERT_EQ(outcome->calls, 1);
    if (outcome->error) FAIL() << outcome->error->description();
    ASSERT_TRUE(outcome->model);
    auto& model = *outcome->model;
    EXPECT_EQ(model.documentNumber(), "L898902C3");
    EXPECT_TRUE(backend->chip->chipAuthenticated());
}

}  // namespace
}  // namespace tvx::test
