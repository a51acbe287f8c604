#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"
#include "services/ci_context_manager.h"

using namespace tvx;

namespace {

void postMemoryWarning() {
    platform::NotificationCenter::defaultCenter().post(platform::UIApplication::didReceiveMemoryWarningNotification);
}

}  // namespace

// The shared manager hears memory warnings from its creation until a session teardown releases
// it; after that a warning no longer reaches it (the whole story in one test: release is for good).
TEST(RenderingContext, AMemoryWarningMakesANewContextUntilReleaseStopsListening) {
    auto& manager = CIContextManager::shared();
    EXPECT_TRUE(manager.isListeningForMemoryWarnings());
    const auto first = manager.context();
    EXPECT_EQ(manager.context(), first);
    EXPECT_EQ(manager.cachedContext(), first);
    postMemoryWarning();
    EXPECT_EQ(manager.cachedContext(), nullptr);
    const auto second = manager.context();
    EXPECT_GT(second->serial, first->serial);
    EXPECT_TRUE(CIContextManager::makeContextOptions(2ull << 30).cacheIntermediates);
    EXPECT_FALSE(CIContextManager::makeContextOptions(4ull << 30).cacheIntermediates);
    manager.releaseContext();
    EXPECT_FALSE(manager.isListeningForMemoryWarnings());
    EXPECT_EQ(manager.cachedContext(), nullptr);
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(
                      platform::UIApplication::didReceiveMemoryWarningNotification),
              0u);
    const auto third = manager.context();
    postMemoryWarning();  // no longer heard
    EXPECT_EQ(manager.context(), third);
}
