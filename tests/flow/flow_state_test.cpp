// Routing of the flow: first states, QR text usability, the routing flags and the next state
// after the document and QR steps.
#include "flow/flow_state.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TVXOCRResponse answer(std::optional<std::string> type, std::optional<std::string> qr = std::nullopt) {
    TVXOCRResponse response;
    std::vector<TVXOCRData> data;
    auto item = [](std::string key, std::string value) {
        TVXOCRData d;
        d.key = key;
        d.name = key;
        d.value = value;
        return d;
    };
    data.push_back(item("ID", "079099001234"));
    if (type) data.push_back(item("Type", *type));
    if (qr) data.push_back(item("QRcode", *qr));
    response.data = data;
    return response;
}

TEST(FlowStart, EachFlowHasItsContextAndFirstState) {
    EXPECT_EQ(flowStart(KYCFlow::ocr()).context, FlowContext::standalone);
    EXPECT_EQ(flowStart(KYCFlow::ocr()).state, FlowState::ocr());
    EXPECT_EQ(flowStart(KYCFlow::nfc()).state, FlowState::nfc());
    EXPECT_EQ(flowStart(KYCFlow::fullFlow()).context, FlowContext::fullFlow);
    EXPECT_EQ(flowStart(KYCFlow::fullFlow()).state, FlowState::ocr());
    auto liveness = flowStart(KYCFlow::liveness(LivenessType::flashPhotoLiveness));
    EXPECT_EQ(liveness.context, FlowContext::standalone);
    EXPECT_EQ(liveness.state, FlowState::liveness(LivenessType::flashPhotoLiveness));
}

TEST(FlowRouting, UsableQRText) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"", false},    {"  \n", false}, {"nil", false}, {"  NULL  ", false},
        {"Null", false},       {"0", true},    {" a|b ", true},
    };
    for (const auto& [text, usable] : cases) EXPECT_EQ(hasUsableQRText(text), usable) << text.value_or("<none>");
}

// document type × answer × session (chip allowed, QR allowed, reader) → next state after the document.
TEST(FlowRouting, AfterTheDocument) {
    struct Case {
        TVXOCRType type;
        std::optional<std::string> docType;
        std::optional<std::string> qr;
        bool nfcEnabled, qrEnabled, reader;
        FlowState::Case next;
    };
    using S = FlowState::Case;
    const Case cases[] = {
        // An identity card of a chip type, no QR text, chip allowed, reader: the chip step.
        {TVXOCRType::idCard, "9", std::nullopt, true, false, true, S::nfc},
        // The same with the QR step allowed (Vietnamese, scan mode on): the QR step first.
        {TVXOCRType::idCard, "9", std::nullopt, true, true, true, S::qrCode},
        // A QR text in the answer: no QR step.
        {TVXOCRType::idCard, "8", " 0123|x ", true, true, true, S::nfc},
        // A "null" QR text counts as none.
        {TVXOCRType::idCard, "8", " NULL ", true, true, true, S::qrCode},
        // Not a chip type, or chip step not allowed, or no reader: liveness.
        {TVXOCRType::idCard, "1", std::nullopt, true, false, true, S::liveness},
        {TVXOCRType::idCard, "9", std::nullopt, false, false, true, S::liveness},
        {TVXOCRType::idCard, "9", std::nullopt, true, false, false, S::liveness},
        {TVXOCRType::driverLicense, "8", std::nullopt, true, false, true, S::nfc},
        // A passport never goes to the QR or chip step.
        {TVXOCRType::passport, "9", std::nullopt, true, true, true, S::liveness},
        {TVXOCRType::tin, "9", std::nullopt, true, true, true, S::liveness},
        {TVXOCRType::umid, std::nullopt, std::nullopt, true, true, true, S::liveness},
    };
    for (const auto& c : cases) {
        FlowRoutingInputs inputs{c.type, c.nfcEnabled, c.qrEnabled, c.reader};
        auto flags = computeRoutingFlags(answer(c.docType, c.qr), std::nullopt, inputs);
        auto next = routeAfterDocument(flags, inputs);
        EXPECT_EQ(next.kind(), c.next) << static_cast<int>(c.type) << " " << c.docType.value_or("-") << " "
                                       << c.qr.value_or("-") << " " << c.nfcEnabled << c.qrEnabled << c.reader;
        if (next.kind() == S::liveness) {
            EXPECT_FALSE(next.livenessKind());  // the session's kind
        }
    }
}

TEST(FlowRouting, FlagsWithoutAnAnswer) {
    FlowRoutingInputs inputs{TVXOCRType::idCard, true, true, true};
    auto flags = computeRoutingFlags(std::nullopt, std::nullopt, inputs);
    EXPECT_EQ(flags, (FlowRoutingFlags{false, true, false, false, true}));
    flags = computeRoutingFlags(std::nullopt, "a|b|c|d|e", inputs);
    EXPECT_TRUE(flags.hasQRText);
    EXPECT_FALSE(flags.needsQRScan);
}

TEST(FlowRouting, AfterTheQRCode) {
    FlowRoutingInputs inputs{TVXOCRType::idCard, true, true, true};
    EXPECT_EQ(routeAfterQRCode(computeRoutingFlags(answer("9"), "a|b|c|d|e", inputs)), FlowState::nfc());
    EXPECT_EQ(routeAfterQRCode(computeRoutingFlags(answer("2"), "a|b|c|d|e", inputs)), FlowState::liveness(std::nullopt));
    inputs.deviceCanReadChips = false;
    EXPECT_EQ(routeAfterQRCode(computeRoutingFlags(answer("9"), "a|b|c|d|e", inputs)), FlowState::liveness(std::nullopt));
}

}  // namespace
}  // namespace tvx
