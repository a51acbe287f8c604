// The rows of the result screens: the liveness and chip-check answers, the recognised fields, the
// verification verdicts and the choice of the one data section.
#include <gtest/gtest.h>

#include <clocale>

#include "core/ekyc_entity.h"
#include "platform/ui/ui_image.h"
#include "result/result_rows.h"
#include "result/result_vc.h"
#include "tests/flow/flow_fixture.h"

namespace tvx {
namespace {

using Rows = std::vector<TVXResultRow>;

// Each test and case builds a fresh entity, so no result fields carry over between them.
std::shared_ptr<EKYCEntity> entity() { return EKYCEntity::create(); }
// A tiny picture whose only role is to be present as a document image.
TVXImage picture() { return platform::UIImage::filled(4, 3, platform::UIColor(0.2, 0.3, 0.4, 1)); }

// Every liveness field is set, plus a face-match answer; this answer checks row order here and the
// liveness section's rows in DataSectionPriority.
TVXLivenessResponse fullLivenessAnswer() {
    TVXLivenessResponse r;
    r.code = "200";
    r.message = "Success";
    r.isCompleteSession = false;
    TVXLivenessData live;
    live.isLive = "true";
    live.spoofProb = "0.02";
    live.isDeepfake = "false";
    live.deepfakeProb = "0.01";
    live.needToReview = "false";
    live.warning = "";
    r.liveness = live;
    TVXFaceMatchData match;
    match.isMatch = "true";
    match.similarity = "97.5";
    match.warning = "none";
    r.faceMatch = match;
    r.publicUrl = "http://127.0.0.1/p.jpg";
    r.videoFaceUrl = "http://127.0.0.1/v.jpg";
    r.comparedFaceUrl = "http://127.0.0.1/c.jpg";
    return r;
}

TEST(ResultRows, LivenessAnswerInOrderWithFaceMatchOnlyBesideDocumentImages) {
    auto model = entity();
    model->liveData = fullLivenessAnswer();
    // isCompleteSession false reads FALSE in capitals, while string fields appear as given, the
    // empty warning included.
    const Rows withoutDocument{{"Code:", "200"},
                               {"Message:", "Success"},
                               {"Complete Session:", "FALSE"},
                               {"Is Live:", "true"},
                               {"Spoof Probability:", "0.02"},
                               {"Is Deepfake:", "false"},
                               {"Deepfake Probability:", "0.01"},
                               {"Need Review:", "false"},
                               {"Warning:", ""},
                               {"internal URL:", "http://127.0.0.1/p.jpg"},
                               {"Video URL:", "http://127.0.0.1/v.jpg"},
                               {"Compared Face URL:", "http://127.0.0.1/c.jpg"}};
    EXPECT_EQ(livenessDataRows(model), withoutDocument);

    // Any document picture (here the back) adds the three face-match rows at index 9, after
    // Warning and before the URLs.
    model->setBackCardImage(picture());
    Rows withDocument = withoutDocument;
    withDocument.insert(withDocument.begin() + 9,
                        {{"Face Match:", "true"}, {"Similarity:", "97.5"}, {"Face Match Warning:", "none"}});
    EXPECT_EQ(livenessDataRows(model), withDocument);
}

TEST(ResultRows, LivenessShowsEmptyTextsChipCheckDropsThem) {
    auto model = entity();
    TVXLivenessResponse live;
    // An answer holding only an empty code still gives a Code row: liveness rows keep empty texts.
    live.code = "";
    model->liveData = live;
    EXPECT_EQ(livenessDataRows(model), (Rows{{"Code:", ""}}));

    TVXNFCResponse chip;
    chip.errorCode = "";
    chip.errorMessage = "";
    chip.verifyMessage = "";
    chip.rarRequestId = "";
    // With every text empty only the bool and the number remain; true reads TRUE and the negative
    // code is printed as is.
    chip.valid = true;
    chip.verifyCode = -7;
    model->verifyData = chip;
    EXPECT_EQ(nfcDataRows(model), (Rows{{"Valid:", "TRUE"}, {"Verify Code:", "-7"}}));

    chip.errorCode = "E1";
    chip.errorMessage = "bad";
    chip.verifyMessage = "ok";
    chip.rarRequestId = "rar-1";
    chip.valid = false;
    model->verifyData = chip;
    EXPECT_EQ(nfcDataRows(model), (Rows{{"Error Code:", "E1"},
                                        {"Error Message:", "bad"},
                                        {"Valid:", "FALSE"},
                                        {"Verify Code:", "-7"},
                                        {"Verify Message:", "ok"},
                                        {"Request ID:", "rar-1"}}));
    // A null entity and an entity without a chip answer both give no rows.
    EXPECT_TRUE(livenessDataRows(nullptr).empty());
    EXPECT_TRUE(nfcDataRows(entity()).empty());
}

TEST(ResultRows, FieldRows) {
    using O = std::optional<std::string>;
    // The key, name and value of one field; row is the single row expected, or nullopt when the
    // field is dropped.
    struct Case {
        O key, name, value;
        std::optional<TVXResultRow> row;
    };
    // The title is the name plus a colon. It falls back to the key when the name is absent and to
    // Unknown when both are; an empty name leaves only the colon. Keys that lower-case to type,
    // and both spellings of the key beside Loại, drop the field. An empty value drops it too (ID
    // with ""). A name without a key is never treated as a type.
    const std::vector<Case> cases{
        {"ID", "Số CCCD", "0790", TVXResultRow{"Số CCCD:", "0790"}},
        {"Name", std::nullopt, "AN", TVXResultRow{"Name:", "AN"}},
        {"Sex", "", "Nam", TVXResultRow{":", "Nam"}},
        {std::nullopt, std::nullopt, "x", TVXResultRow{"Unknown:", "x"}},
        {std::nullopt, "Loại", "8", TVXResultRow{"Loại:", "8"}},  // no key: never skipped as a type
        {"Type", "Type", "8", std::nullopt},
        {"TYPE", "T", "8", std::nullopt},
        {"LO\xE1\xBA\xA0I", "Loại", "9", std::nullopt},  // upper-case Vietnamese: Unicode lower-casing
        {"lo\xE1\xBA\xA1i", "Loại", "9", std::nullopt},
        {"type", "Type", std::nullopt, std::nullopt},
        {"ID", "ID", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto model = entity();
        TVXOCRResponse ocr;
        // One field in data, on a fresh entity for each case.
        ocr.data = std::vector<TVXOCRData>{TVXOCRData(c.key, c.name, c.value, std::nullopt, std::nullopt)};
        model->ocrData = ocr;
        Rows expected;
        if (c.row) expected.push_back(*c.row);
        EXPECT_EQ(ocrDataRows(model), expected) << c.key.value_or("<none>");
    }
}

TEST(ResultRows, FieldListsJoinedOrTheChipListWins) {
    auto model = entity();
    TVXOCRResponse ocr;
    // data, total_data and warning_data are joined in that order, and duplicates are kept.
    ocr.data = std::vector<TVXOCRData>{{"A", "A", "1", std::nullopt}};
    ocr.total_data = std::vector<TVXOCRData>{{"A", "A", "1", std::nullopt}};
    ocr.warning_data = std::vector<TVXOCRData>{{"W", "W", "w", std::nullopt}};
    model->ocrData = ocr;
    EXPECT_EQ(ocrDataRows(model), (Rows{{"A:", "1"}, {"A:", "1"}, {"W:", "w"}}));

    TVXNFCResponse chip;
    // A chip answer with a list replaces the recognised fields: an empty list gives no rows, and
    // one entry gives only that entry's row.
    chip.data = std::vector<TVXNFCData>{};
    model->verifyData = chip;
    EXPECT_TRUE(ocrDataRows(model).empty());
    chip.data = std::vector<TVXNFCData>{{"ID", "ID", "0790", std::nullopt, std::nullopt}};
    model->verifyData = chip;
    EXPECT_EQ(ocrDataRows(model), (Rows{{"ID:", "0790"}}));
    // With no list the chip answer stops winning, and the three recognised rows return.
    chip.data.reset();
    model->verifyData = chip;
    EXPECT_EQ(ocrDataRows(model).size(), 3u);
}

TEST(ResultRows, SimilarityParsingAndFormatting) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    // Accepted: plain decimals with an optional single sign, and exponents. Rejected: surrounding
    // blanks, a percent sign, empty text, nan and infinities, an exponent beyond double's range, a
    // comma decimal and two signs.
    const std::vector<Case> cases{{"0.9", 0.9},   {"97.5", 97.5},  {"+1.5", 1.5},       {"-2", -2.0},
                                  {"1e2", 100.0}, {" 0.9", {}},    {"0.9 ", {}},        {"90%", {}},
                                  {"", {}},       {"nan", {}},     {"NaN", {}},         {"inf", {}},
                                  {"-infinity", {}}, {"1e999", {}}, {"0,9", {}},        {"+-1", {}}};
    for (const auto& c : cases) EXPECT_EQ(parseSimilarity(c.text), c.value) << '"' << c.text << '"';
    // Rounds to two decimals and appends a percent sign without scaling: 87.456 gives 87.46%, 0.9
    // gives 0.90%, 100 gives 100.00%.
    EXPECT_EQ(formatSimilarity(87.456), "87.46%");
    EXPECT_EQ(formatSimilarity(0.9), "0.90%");
    EXPECT_EQ(formatSimilarity(100), "100.00%");

    // The process locale does not change how numbers are read or written.
    const char* de = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(parseSimilarity("0.9"), 0.9);
    EXPECT_EQ(formatSimilarity(0.9), "0.90%");
    if (de) std::setlocale(LC_NUMERIC, "C");
}

// FlowTest supplies the session on which DataSectionPriority sets the document type.
class VerificationRows : public testing::FlowTest {};

TEST_F(VerificationRows, Table) {
    using Row = TVXResultVerificationRow;
    const auto normal = TVXResultStatusColor::normal;
    struct Case {
        std::string name;
        std::function<void(EKYCEntity&)> setUp;
        std::vector<Row> rows;
    };
    auto documentImage = [](EKYCEntity& m) { m.setFrontCardImage(picture()); };
    // Builds a liveness answer: a liveness object only when isLive is given, and always a
    // face-match object carrying the given verdict and similarity texts.
    auto replyWith = [](std::optional<std::string> isLive, std::optional<std::string> isMatch,
                        std::optional<std::string> similarity, std::string code = "200") {
        TVXLivenessResponse r;
        r.code = code;
        if (isLive) r.liveness = TVXLivenessData{};
        if (isLive) r.liveness->isLive = isLive;
        TVXFaceMatchData match;
        match.isMatch = isMatch;
        match.similarity = similarity;
        r.faceMatch = match;
        return r;
    };
    // Without a document picture only the liveness row shows, though face match and similarity are
    // set. With one, all three show. A setter's true reads tvx_true and false reads false, while a
    // stored answer's texts are shown as given. A similarity that fails parseSimilarity loses its
    // row. When no verdict row remains, one Status row takes the place of them all, coloured
    // success or failure; the two such cases here differ in a face-match text of false.
    const std::vector<Case> cases{
        {"nothing", [](EKYCEntity&) {}, {}},
        {"liveness false, no document images",
         [](EKYCEntity& m) {
             m.setLivenessResult(false);
             m.setFaceMatchResult(true);
             m.setSimilarityScore(50);
         },
         {{"tvx_liveness", "false", normal}}},
        {"all verdicts with a document image",
         [&](EKYCEntity& m) {
             documentImage(m);
             m.setLivenessResult(true);
             m.setFaceMatchResult(false);
             m.setSimilarityScore(87.456);
         },
         {{"tvx_liveness", "tvx_true", normal}, {"tvx_facematch", "false", normal}, {"tvx_similarity", "87.46%", normal}}},
        {"verdicts from the stored answer's texts",
         [&](EKYCEntity& m) {
             documentImage(m);
             m.liveData = replyWith("TRUE", "maybe", "0.9");
         },
         {{"tvx_liveness", "TRUE", normal}, {"tvx_facematch", "maybe", normal}, {"tvx_similarity", "0.90%", normal}}},
        {"a similarity text that is not a number",
         [&](EKYCEntity& m) {
             documentImage(m);
             m.liveData = replyWith("true", std::nullopt, "nan");
         },
         {{"tvx_liveness", "true", normal}}},
        {"a similarity text with a leading blank",
         [&](EKYCEntity& m) {
             documentImage(m);
             // The blank makes parsing fail, so no similarity row; with no other verdicts a
             // success Status row stands alone.
             m.liveData = replyWith(std::nullopt, std::nullopt, " 0.9");
         },
         {{"Status", "\xE2\x9C\x93 Success", TVXResultStatusColor::success}}},
        {"a failed answer without verdicts",
         [&](EKYCEntity& m) { m.liveData = replyWith(std::nullopt, "false", "12", "200"); },
         {{"Status", "\xE2\x9C\x97 Failed", TVXResultStatusColor::failure}}},
    };
    for (const auto& c : cases) {
        auto model = entity();
        c.setUp(*model);
        EXPECT_EQ(buildVerificationRows(model), c.rows) << c.name;
    }
    // A null entity gives no rows; normal, success and failure map to label, system green and
    // system red.
    EXPECT_TRUE(buildVerificationRows(nullptr).empty());
    EXPECT_TRUE(color(TVXResultStatusColor::normal) == platform::UIColor::label());
    EXPECT_TRUE(color(TVXResultStatusColor::success) == platform::UIColor::systemGreen());
    EXPECT_TRUE(color(TVXResultStatusColor::failure) == platform::UIColor::systemRed());
}

TEST_F(VerificationRows, DataSectionPriority) {
    auto model = entity();
    // Neither a null entity nor an empty one yields a data section.
    EXPECT_FALSE(buildDataSection(nullptr));
    EXPECT_FALSE(buildDataSection(model));

    TVXNFCResponse chip;
    chip.valid = true;
    model->verifyData = chip;
    // A chip answer alone gives the NFC section.
    auto section = buildDataSection(model);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->title, "NFC RESPONSE");
    EXPECT_EQ(section->rows, (Rows{{"Valid:", "TRUE"}}));

    // A liveness answer outranks the chip answer.
    model->liveData = fullLivenessAnswer();
    section = buildDataSection(model);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->title, "LIVENESS RESPONSE");
    EXPECT_EQ(section->rows, livenessDataRows(model));

    // The document section wins; an empty chip-verified list leaves it without rows.
    TVXOCRResponse ocr;
    ocr.data = std::vector<TVXOCRData>{{"ID", "ID", "0790", std::nullopt}};
    model->ocrData = ocr;
    chip.data = std::vector<TVXNFCData>{};
    model->verifyData = chip;
    // The document type lives on the session, and the section's title follows it through
    // resultTitle.
    session->setDocType(TVXOCRType::passport);
    section = buildDataSection(model);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->title, resultTitle(TVXOCRType::passport));
    EXPECT_TRUE(section->rows.empty());
}

}  // namespace
}  // namespace tvx
