#pragma once
// Sends the captured media of one liveness attempt to the verification service, at most once
// while its request is in flight, and drops the answer and the tracking events of an attempt
// that the step state has invalidated. An attempt is known by its session identifier.
//
// The object's state lives on its own serial queue. Answers reach the caller on the main queue;
// tracking texts reach their closure on the object's queue.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/liveness_types.h"
#include "network/usecases.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/uuid.h"

namespace tvx {

class LivenessAPIActor : public std::enable_shared_from_this<LivenessAPIActor> {
public:
    using LivenessResult = Result<TVXLivenessResponse, TVXLivenessError>;
    // Absent: a duplicate, an invalidated attempt, or a submission object that is gone.
    using Answer = std::optional<LivenessResult>;
    using Tracking = std::function<void(const std::string&)>;

    // Marks live this long, in seconds.
    static constexpr double kInvalidationLifetime = 300.0;

    // `usecase` defaults to a new liveness use case. The submission itself goes through the
    // session's network service.
    static std::shared_ptr<LivenessAPIActor> create(std::shared_ptr<TVXLivenessUsecaseProtocol> usecase = nullptr);
    ~LivenessAPIActor();

    // Sends the media unless a request for `sessionID` is in flight (then the completion gets
    // absent at once). Without a network service the use case fails with missingSessionId. The
    // completion runs once, on the main queue.
    void submitLivenessResult(LivenessObject media, bool isFullFlow, platform::UUID sessionID, Tracking onTracking,
                              std::function<void(Answer)> completion);
    // Marks the attempt invalidated now and forgets it as active.
    void invalidateSession(platform::UUID sessionID);

    // State, read on the object's queue (tests).
    std::size_t activeRequestCount() const;
    bool isInvalidated(const platform::UUID& sessionID) const;
    const std::shared_ptr<TVXLivenessUsecaseProtocol>& livenessUsecase() const { return livenessUsecase_; }

private:
    explicit LivenessAPIActor(std::shared_ptr<TVXLivenessUsecaseProtocol> usecase);
    void pruneLocked(double now);
    void completeSubmission(const platform::UUID& sessionID, LivenessResult result,
                            const std::function<void(Answer)>& completion);
    void deliverTracking(const platform::UUID& sessionID, const std::string& text, const Tracking& onTracking);
    static double now();
    static void resume(const std::function<void(Answer)>& completion, Answer answer);

    std::shared_ptr<TVXLivenessUsecaseProtocol> livenessUsecase_;
    std::set<platform::UUID> activeRequestSessionIDs_;
    std::map<platform::UUID, double> invalidatedSessionTimestamps_;
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace tvx
