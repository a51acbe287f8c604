#pragma once
// Interim state objects of the steps whose own state objects are not built yet. They keep the
// outcome of the step, send it to the verification service through the session's network service
// and report to the coordinator's handlers; a host's replacement screen drives them.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/flow_step_interfaces.h"
#include "platform/observable/subject.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace tvx {

// Sends a service call's tracking line: "success|<area>|<raw answer>" or "failed|<area>|<detail>".
void trackServiceOutcome(const std::string& area, bool success, const std::string& rawOrDescription,
                         const std::optional<std::string>& rawBody = std::nullopt);

class InterimLivenessStep : public TVXFlowLivenessStep, public std::enable_shared_from_this<InterimLivenessStep> {
public:
    InterimLivenessStep(LivenessType type, bool isFullFlow) : type_(type), isFullFlow_(isFullFlow) {}
    LivenessType livenessType() const override { return type_; }
    bool isFullFlow() const override { return isFullFlow_; }
    void setOnAPIRequestStarted(std::function<void()> handler) override { onAPIRequestStarted_ = std::move(handler); }
    void setOnComplete(Completion handler) override { onComplete_ = std::move(handler); }
    void setOnShowFailure(Failure handler) override { onShowFailure_ = std::move(handler); }
    void submitCapture(LivenessObject media) override;
    void restartSession() override;
    int restartCount() const { return restarts_; }

private:
    LivenessType type_;
    bool isFullFlow_;
    std::function<void()> onAPIRequestStarted_;
    Completion onComplete_;
    Failure onShowFailure_;
    int restarts_ = 0;
};

}  // namespace tvx
