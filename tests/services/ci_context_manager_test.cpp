#include <gtest/gtest.h>

#include "services/ci_context_manager.h"

using namespace tvx;

TEST(RenderingContext, MemoryWarningMakesANewContextAndReleaseStopsListening) {
    auto& manager = CIContextManager::shared();
    const auto first = manager.context();
    EXPECT_EQ(manager.context(), first);
    EXPECT_EQ(manager.cachedContext(), first);
    manager.handleMemoryWarning();
    EXPECT_EQ(manager.cachedContext(), nullptr);
    const auto second = manager.context();
    EXPECT_GT(second->serial, first->serial);
    EXPECT_TRUE(CIContextManager::makeContextOptions(2ull << 30).cacheIntermediates);
    EXPECT_FALSE(CIContextManager::makeContextOptions(4ull << 30).cacheIntermediates);
    manager.releaseContext();
    EXPECT_FALSE(manager.isListeningForMemoryWarnings());
    EXPECT_EQ(manager.cachedContext(), nullptr);
    const auto third = manager.context();
    manager.handleMemoryWarning();  // no longer heard
    EXPECT_EQ(manager.context(), third);
}
