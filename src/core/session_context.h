#pragma once
// How the layers below the entry object reach the running session: its current settings, its
// tracking events and its ending. The entry object implements these and installs itself; tests
// of lower layers install a fake session.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/document_types.h"
#include "core/enums.h"
#include "core/liveness_types.h"
#include "core/network_service_interface.h"
#include "core/session_response.h"

namespace tvx {

class EKYCEntity;

// What the session end needs of the flow's root coordinator.
class TVXRootCoordinating {
public:
    virtual ~TVXRootCoordinating() = default;
    // The session result of the running flow, created on first read.
    virtual std::shared_ptr<EKYCEntity> finalResult() = 0;
    // Stops and releases the running steps.
    virtual void cleanupSections() = 0;
    // Takes the step screens out of the root screen.
    virtual void removeAllScreens() = 0;
    // Empties the document and liveness subscription sets.
    virtual void clearSubscriptions() = 0;
};

// The configuration of the running session, read at each use.
class TVXSessionSettings {
public:
    virtual ~TVXSessionSettings() = default;
    virtual std::shared_ptr<TVXNetworkServiceBase> network() const = 0;
    // The session answer the network service holds (not the entry object's copy).
    virtual std::optional<SDKSessionResponse> sessionAnswer() const = 0;
    // The entry object's stored copy of the session answer.
    virtual std::optional<SDKSessionResponse> sessionResponse() const = 0;
    virtual std::string clientUUID() const = 0;
    virtual KYCFlow defaultFlow() const = 0;
    virtual TVXOCRType currentOcrType() const = 0;
    virtual ScanRequestType scanOCRRequestType() const = 0;
    virtual std::optional<TEKYCThemes> customTheme() const = 0;
    virtual bool isUploadImage() const = 0;
    virtual bool isInSdk() const = 0;
    virtual std::string countryCode() const = 0;
    virtual std::optional<TVXAIModelGroup> configuredAIModelGroup() const = 0;
    virtual TVXAIModelGroup resolvedAIModelGroup() const = 0;
    virtual bool isNFCFlowEnabled() const = 0;
    virtual bool isQRCodeScanEnabled() const = 0;
    virtual LivenessType sessionLivenessType() const = 0;
    virtual std::shared_ptr<TVXRootCoordinating> currentCoordinator() const = 0;
    // The coordinator registers itself (held weakly) when the flow's root screen creates it.
    virtual void setCurrentCoordinator(std::weak_ptr<TVXRootCoordinating> coordinator) = 0;
};

// Progress events for the host: "status|area|detail".
class TVXSessionTracking {
public:
    virtual ~TVXSessionTracking() = default;
    virtual void track(const std::string& event) = 0;
};

// The ways a session ends.
class TVXSessionEnding {
public:
    virtual ~TVXSessionEnding() = default;
    // Failure callbacks with the result text and the failure text, then the teardown.
    virtual void finishWithFailure(const std::optional<std::string>& result, const std::string& message) = 0;
    // Delivers a successful result to the host, then tears down.
    virtual void finishWithSuccess(std::shared_ptr<EKYCEntity> result, std::function<void()> completion) = 0;
    // Ends with a failure carrying the session result.
    virtual void failWithEntity(std::shared_ptr<EKYCEntity> result, const std::string& message) = 0;
    // {"sessionId": …, "clientUUID": …} with the members that are known.
    virtual std::string sessionInfoJSON() const = 0;
    // The failure end with a message: with a registered coordinator its result after its
    // cleanupSections, else the session-info JSON.
    virtual void endSDK(const std::string& errorMessage) = 0;
};

class TVXSessionContext : public TVXSessionSettings, public TVXSessionTracking, public TVXSessionEnding {};

// The running session's context.
struct TVXSession {
    static void install(std::shared_ptr<TVXSessionContext> context);
    static std::shared_ptr<TVXSessionContext> current();
};

}  // namespace tvx
