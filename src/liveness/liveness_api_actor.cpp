/*
 * Submits liveness media one request per session at a time. Each submission runs on the actor's
 * serial queue, refuses a session that already has a request in flight, and hands the media to the
 * use case. Tracking texts and the final result come back through closures that hold the actor
 * weakly and re-enter the queue. There, an invalidation mark for the session suppresses them.
 * Marks expire after kInvalidationLifetime and are pruned whenever a task touches the sets.
 */
#include "liveness/liveness_api_actor.h"

#include "platform/dispatch/clock.h"

namespace tvx {

using platform::UUID;

std::shared_ptr<LivenessAPIActor> LivenessAPIActor::create(std::shared_ptr<TVXLivenessUsecaseProtocol> usecase) {
    return std::shared_ptr<LivenessAPIActor>(new LivenessAPIActor(std::move(usecase)));
}

LivenessAPIActor::LivenessAPIActor(std::shared_ptr<TVXLivenessUsecaseProtocol> usecase)
    : livenessUsecase_(usecase ? std::move(usecase) : std::make_shared<TVXLivenessUsecase>()),
      queue_(std::make_unique<platform::SerialQueue>("com.tvx.liveness.api")) {}

LivenessAPIActor::~LivenessAPIActor() {
    // Stops and joins the worker first, while the sets its last task may touch are still there.
    queue_.reset();
}

double LivenessAPIActor::now() { return platform::toSeconds(platform::Clock::current()->now()); }

void LivenessAPIActor::resume(const std::function<void(Answer)>& completion, Answer answer) {
    if (!completion) return;
    // The answer always goes out asynchronously on the main queue, including when the actor is
    // gone.
    platform::MainQueue::shared().async([completion, answer = std::move(answer)] { completion(answer); });
}

// Must run on the actor's queue. A mark set at 100 s is kept at 399 s and erased from 400 s on.
void LivenessAPIActor::pruneLocked(double at) {
    for (auto it = invalidatedSessionTimestamps_.begin(); it != invalidatedSessionTimestamps_.end();) {
        if (at - it->second < kInvalidationLifetime)
            ++it;
        else
            it = invalidatedSessionTimestamps_.erase(it);
    }
}

void LivenessAPIActor::submitLivenessResult(LivenessObject media, bool isFullFlow, UUID sessionID, Tracking onTracking,
                                            std::function<void(Answer)> completion) {
    // Tasks on the actor's queue never hold the actor: were one the last owner, the actor would go
    // on its own worker, which then could not be joined. The destructor joins the worker, so
    // `this` outlives every task; once the owners are gone a task only answers.
    std::weak_ptr<LivenessAPIActor> weak = weak_from_this();
    queue_->async([this, weak, media = std::move(media), isFullFlow, sessionID, onTracking = std::move(onTracking),
                   completion = std::move(completion)]() mutable {
        if (weak.expired()) {
            resume(completion, std::nullopt);
            return;
        }
        pruneLocked(now());
        // A second submission for a session already in flight is answered absent and sends
        // nothing.
        if (activeRequestSessionIDs_.count(sessionID)) {
            resume(completion, std::nullopt);
            return;
        }
        activeRequestSessionIDs_.insert(sessionID);
        auto tracking = [weak, sessionID, onTracking](const std::string& text) {
            auto me = weak.lock();
            // Tracking texts are dropped once the actor is gone.
            if (!me) return;
            auto* actor = me.get();
            me->queue_->async([actor, weak, sessionID, text, onTracking] {
                if (!weak.expired()) actor->deliverTracking(sessionID, text, onTracking);
            });
        };
        auto done = [weak, sessionID, completion](LivenessResult result) {
            auto me = weak.lock();
            // With the actor gone the result is still answered, as absent.
            if (!me) {
                resume(completion, std::nullopt);
                return;
            }
            auto* actor = me.get();
            me->queue_->async([actor, weak, sessionID, completion, result = std::move(result)] {
                if (!weak.expired())
                    actor->completeSubmission(sessionID, result, completion);
                else
                    resume(completion, std::nullopt);
            });
        };
        // The use case sends through the session's network service and fails with
        // missingSessionId when there is none, so the caller is always answered.
        TVXLivenessUsecase().verify(std::move(media), isFullFlow, tracking, done);
    });
}

void LivenessAPIActor::completeSubmission(const UUID& sessionID, LivenessResult result,
                                          const std::function<void(Answer)>& completion) {
    // The session stops being active before the mark is checked, so it can be submitted again
    // either way.
    activeRequestSessionIDs_.erase(sessionID);
    pruneLocked(now());
    // Erasing consumes the mark, so a later submission for the same session is answered normally.
    bool wasInvalidated = invalidatedSessionTimestamps_.erase(sessionID) > 0;
    if (wasInvalidated)
        resume(completion, std::nullopt);
    else
        resume(completion, std::move(result));
}

void LivenessAPIActor::invalidateSession(UUID sessionID) {
    std::weak_ptr<LivenessAPIActor> weak = weak_from_this();
    queue_->async([this, weak, sessionID] {
        if (weak.expired()) return;
        double at = now();
        pruneLocked(at);
        invalidatedSessionTimestamps_[sessionID] = at;
        // Dropping the active entry lets a new submission for the session start at once.
        activeRequestSessionIDs_.erase(sessionID);
    });
}

void LivenessAPIActor::deliverTracking(const UUID& sessionID, const std::string& text, const Tracking& onTracking) {
    pruneLocked(now());
    if (invalidatedSessionTimestamps_.count(sessionID)) return;
    if (onTracking) onTracking(text);
}

std::size_t LivenessAPIActor::activeRequestCount() const {
    std::size_t n = 0;
    // The read runs as a task on the actor's queue, so it never overlaps a submission step.
    queue_->sync([&] { n = activeRequestSessionIDs_.size(); });
    return n;
}

bool LivenessAPIActor::isInvalidated(const UUID& sessionID) const {
    bool marked = false;
    queue_->sync([&] { marked = invalidatedSessionTimestamps_.count(sessionID) > 0; });
    return marked;
}

}  // namespace tvx
