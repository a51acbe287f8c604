// A full session against the local service double ends on the built-in result screen: its cells
// show the double's answers, continue ends the session once, and the host hears the success with
// the saved photos before the screen's clean-up clears the pictures.
#include <gtest/gtest.h>

#include <filesystem>

#include "result/result_vc.h"
#include "testkit/service/service_double.h"
#include "tests/platform/foundation/temp_folder.h"
#include "tests/entry/host_stand_ins.h"
#include "tests/flow/flow_fixture.h"
#include "tests/service_double_suite.h"

namespace tvx {
namespace {

using testing::FlowTest;
using testing::playUser;

// The host replaces the capture screens but not the result screen.
struct CaptureStandIns : testing::StandIns {
    std::shared_ptr<TVXPresentable> resultViewController() const override { return nullptr; }
};
struct CaptureOnly : testing::HostResources {
    std::shared_ptr<KYCViewControllerProvider> viewControllers() const override {
        return std::make_shared<CaptureStandIns>();
    }
};

class ResultFlow : public testing::WithServiceDouble<FlowTest> {
protected:
    void SetUp() override {
        // The saved photos live in this test's own folders: other test programs clear theirs.
        platform::FileManager::shared()->setTemporaryDirectory(folders.path / "tmp");
        platform::FileManager::shared()->setCachesDirectory(folders.path / "caches");
        std::filesystem::create_directories(folders.path / "tmp");
        FlowTest::SetUp();
        // Clears whatever state an earlier test left in the shared service double.
        double_->reset();
        installEntryWiring(*session);
        // Chip reading is reported available and a recognised chip installed, so the session
        // passes through the chip step whose verified list later fills the ID row.
        TVXFlowServices::chipReadingAvailable = [] { return true; };
        testing::installRecognisedCardChip();
        session->setClientUUID("CLIENT-1");
        session->setAPIKey("KEY").setBaseURL(double_->baseURL());
        // Only the view-controller provider differs from the host defaults, through CaptureOnly.
        session->inject(std::make_shared<CaptureOnly>());
    }
    void TearDown() override {
        // Waits, within a limit of 3, for clean-up to finish and the host to present nothing, so a
        // failed test doesn't leave a live session behind for the next one.
        pumpUntil([&] { return !session->isCleaningUp() && !host->presentedViewController(); }, 3);
        FlowTest::TearDown();
        // Folders go back to their defaults only after the flow fixture is torn down.
        platform::FileManager::shared()->setTemporaryDirectory(std::nullopt);
        platform::FileManager::shared()->setCachesDirectory(std::nullopt);
    }
    TempFolder folders;
};

// Reads the visible cells as (title, value) pairs in visibleCells() order. Headers become
// ("header", title) and the media cell becomes ("tabs", its tab titles joined by commas). Cells of
// any other class are skipped.
std::vector<std::pair<std::string, std::string>> texts(const std::shared_ptr<TVXResultCollectionVC>& screen) {
    std::vector<std::pair<std::string, std::string>> out;
    screen->view()->layoutIfNeeded();
    for (const auto& cell : screen->collectionView()->visibleCells()) {
        if (auto info = std::dynamic_pointer_cast<TVXResultInfoCollectionCell>(cell)) {
            out.emplace_back(info->titleLabel->text.value_or(""), info->valueLabel->text.value_or(""));
        } else if (auto header = std::dynamic_pointer_cast<TVXResultHeaderCollectionCell>(cell)) {
            out.emplace_back("header", header->titleLabel->text.value_or(""));
        } else if (auto data = std::dynamic_pointer_cast<TVXResultDataCollectionCell>(cell)) {
            out.emplace_back(data->titleLabel->text.value_or(""), data->valueLabel->text.value_or(""));
        } else if (auto media = std::dynamic_pointer_cast<TVXResultMediaCollectionCell>(cell)) {
            std::string tabs;
            // Titles a, b, c give "a,b,c": a comma goes before every title except the first.
            for (auto& t : media->currentTabTitles()) tabs += (tabs.empty() ? "" : ",") + t;
            out.emplace_back("tabs", tabs);
        }
    }
    return out;
}

TEST_F(ResultFlow, AFullSessionEndsOnTheBuiltInResultScreen) {
    std::optional<std::string> successJSON, failure;
    std::shared_ptr<EKYCEntity> delivered;
    int successes = 0;
    // The failure message is kept. Two success callbacks are registered, one for the entity and
    // one for the JSON; successes counts the entity callback's runs.
    session->onEKYCFailure([](const std::optional<std::string>&) {}, [&](const std::string& m) { failure = m; })
        .onEKYCSuccess([&](std::shared_ptr<EKYCEntity> e) {
            delivered = e;
            ++successes;
        })
        .onEKYCSuccess([&](const std::string& json) { successJSON = json; });
    session->start(host);

    std::shared_ptr<TVXResultCollectionVC> screen;
    ASSERT_TRUE(pumpUntil(
        [&] {
            // Each pump plays the user's next step, then looks for the result screen as the first
            // child of the flow's root. The wait ends once that screen has appeared or a failure
            // arrived; on timeout the failure text is printed.
            playUser(session);
            auto root = testing::flowRoot(session);
            if (root && !root->children().empty()) {
                screen = std::dynamic_pointer_cast<TVXResultCollectionVC>(root->children().front());
            }
            return (screen && screen->appearance() == platform::UIViewController::Appearance::appeared) ||
                   failure.has_value();
        },
        20))
        << failure.value_or("");
    ASSERT_TRUE(screen) << failure.value_or("");
    auto model = screen->model;
    ASSERT_TRUE(model);

    // What the double answered, as the user reads it.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"tabs", "text_front,text_back,text_selca,C06"},
        {"tvx_liveness", "tvx_true"},
        {"tvx_facematch", "tvx_true"},
        {"tvx_similarity", "97.50%"},
        {"header", "title_idcard"},
        {"ID:", "079099001234"},  // the chip-verified list wins over the recognised fields
    };
    EXPECT_EQ(texts(screen), expected);

    // The footer hangs on the last section in sectionOrder, at item 0.
    auto footer = std::dynamic_pointer_cast<TVXResultActionFooterView>(screen->collectionView()->supplementaryView(
        TVXResultActionFooterElementKind, {static_cast<int>(screen->sectionOrder.size()) - 1, 0}));
    ASSERT_TRUE(footer);
    // The first tap must be handled; the second is not checked, and successes == 1 below shows it
    // doesn't finish the session a second time.
    EXPECT_TRUE(footer->continueButton()->tap());
    footer->continueButton()->tap();
    ASSERT_TRUE(pumpUntil([&] { return successJSON.has_value(); }, 10));
    // Waits for clean-up to end and for the host to present nothing, so the checks below see the
    // final state.
    ASSERT_TRUE(pumpUntil([&] { return !session->isCleaningUp() && !host->presentedViewController(); }, 5));
    EXPECT_EQ(successes, 1);
    EXPECT_FALSE(failure);
    // Pointer equality: the success callback got the very entity the screen showed.
    EXPECT_EQ(delivered, model);

    // The photos were saved before the screen's clean-up cleared the pictures.
    auto result = json::parse(*successJSON);
    ASSERT_TRUE(result.contains("photos"));
    // Each saved path must still name a regular file after clean-up, which shows the photos were
    // written before the pictures were released.
    for (const char* key : {"front_image", "back_image", "selfieFilePath"}) {
        ASSERT_TRUE(result["photos"].contains(key)) << key;
        EXPECT_TRUE(std::filesystem::is_regular_file(result["photos"][key].get<std::string>())) << key;
    }
    EXPECT_EQ(result["liveData"]["face_match"]["similarity"], "97.5");
    EXPECT_EQ(result["verifyData"]["verifyMessage"], "Chip data verified");
    // Clean-up cleared the entity's front picture and dropped the full-screen player.
    EXPECT_FALSE(model->frontCardImage());
    EXPECT_FALSE(screen->playerViewController);
    EXPECT_EQ(testkit::violationsText(double_->requestLog()), "");
}

}  // namespace
}  // namespace tvx
