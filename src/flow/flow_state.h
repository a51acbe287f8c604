#pragma once
// The states of one session's flow, its context, and the routing rules between the steps. The
// rules are pure functions of what the session knows, so the coordinator and the tests share them.

#include <memory>
#include <optional>
#include <string>

#include "core/document_types.h"
#include "core/enums.h"
#include "core/flow_step_interfaces.h"
#include "core/liveness_types.h"
#include "core/service_answers.h"

namespace tvx {

class EKYCEntity;

class FlowState {
public:
    enum class Case { ocrPreview, liveness, result, selectType, ocr, qrCode, nfc };

    static FlowState ocrPreview(std::shared_ptr<TVXFlowDocumentStep> injection) {
        FlowState s(Case::ocrPreview);
        s.injection_ = std::move(injection);
        return s;
    }
    // No kind: the liveness step of the full flow; a kind: a liveness flow alone.
    static FlowState liveness(std::optional<LivenessType> kind) {
        FlowState s(Case::liveness);
        s.livenessKind_ = kind;
        return s;
    }
    static FlowState result(std::shared_ptr<EKYCEntity> entity) {
        FlowState s(Case::result);
        s.entity_ = std::move(entity);
        return s;
    }
    static FlowState selectType() { return FlowState(Case::selectType); }
    static FlowState ocr() { return FlowState(Case::ocr); }
    static FlowState qrCode() { return FlowState(Case::qrCode); }
    static FlowState nfc() { return FlowState(Case::nfc); }

    Case kind() const { return case_; }
    const std::shared_ptr<TVXFlowDocumentStep>& injection() const { return injection_; }
    std::optional<LivenessType> livenessKind() const { return livenessKind_; }
    const std::shared_ptr<EKYCEntity>& entity() const { return entity_; }

    friend bool operator==(const FlowState& a, const FlowState& b) {
        return a.case_ == b.case_ && a.injection_ == b.injection_ && a.livenessKind_ == b.livenessKind_ &&
               a.entity_ == b.entity_;
    }

private:
    explicit FlowState(Case c) : case_(c) {}
    Case case_;
    std::shared_ptr<TVXFlowDocumentStep> injection_;
    std::optional<LivenessType> livenessKind_;
    std::shared_ptr<EKYCEntity> entity_;
};

std::string describe(const FlowState& state);

enum class FlowContext { standalone, fullFlow };

// The first state and the context of a configured flow.
struct FlowStart {
    FlowContext context;
    FlowState state;
};
FlowStart flowStart(const KYCFlow& flow);

struct FlowRoutingFlags {
    bool hasQRText = false;
    bool needsQRScan = false;
    bool isChipDocument = false;
    bool canReadChip = false;
    bool isNFCFlowEnabled = false;
    friend bool operator==(const FlowRoutingFlags&, const FlowRoutingFlags&) = default;
};

// What the routing reads of the session at the moment of use.
struct FlowRoutingInputs {
    TVXOCRType documentType = TVXOCRType::idCard;
    bool isNFCFlowEnabled = true;
    bool isQRCodeScanEnabled = false;
    bool deviceCanReadChips = false;
};

// False when absent, or when trimmed and lower-cased it is empty, "nil" or "null".
bool hasUsableQRText(const std::optional<std::string>& text);

// The QR text is the given one, else the answer's; the chip test needs the answer's type "8"/"9".
FlowRoutingFlags computeRoutingFlags(const std::optional<TVXOCRResponse>& response,
                                     const std::optional<std::string>& qrText, const FlowRoutingInputs& inputs);

// After the document in the full flow: the QR step when a scan is needed and allowed, else the
// chip step when the chip can be read, else liveness of the session's kind.
FlowState routeAfterDocument(const FlowRoutingFlags& flags, const FlowRoutingInputs& inputs);
// After a scanned QR text in the full flow.
FlowState routeAfterQRCode(const FlowRoutingFlags& flags);

}  // namespace tvx
