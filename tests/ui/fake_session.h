/*
 * A session context for the tests that returns fixed or empty values and records what the code
 * under test sends it. response answers both sessionAnswer and sessionResponse, so one assignment
 * sets the configuration seen by every reader, and theme and inSdk are the other values tests can
 * set. finishWithFailure, failWithEntity and endSDK all append their message to endings, track
 * appends to tracked, and finishWithSuccess runs its completion at once.
 */
#pragma once
// A running session as the UI kit and the shared services see it.

#include <string>
#include <vector>

#include "core/session_context.h"

struct FakeSession : tvx::TVXSessionContext {
    std::optional<tvx::SDKSessionResponse> response;
    std::optional<tvx::TEKYCThemes> theme;
    bool inSdk = false;
    std::shared_ptr<tvx::TVXRootCoordinating> coordinator;
    std::vector<std::string> endings;  // messages of endSDK
    std::vector<std::string> tracked;

    std::shared_ptr<tvx::TVXNetworkServiceBase> network() const override { return nullptr; }
    std::optional<tvx::SDKSessionResponse> sessionAnswer() const override { return response; }
    std::optional<tvx::SDKSessionResponse> sessionResponse() const override { return response; }
    std::string clientUUID() const override { return "client"; }
    tvx::KYCFlow defaultFlow() const override { return {}; }
    tvx::TVXOCRType currentOcrType() const override { return {}; }
    tvx::ScanRequestType scanOCRRequestType() const override { return {}; }
    std::optional<tvx::TEKYCThemes> customTheme() const override { return theme; }
    bool isUploadImage() const override { return false; }
    bool isInSdk() const override { return inSdk; }
    std::string countryCode() const override { return ""; }
    std::optional<tvx::TVXAIModelGroup> configuredAIModelGroup() const override { return std::nullopt; }
    tvx::TVXAIModelGroup resolvedAIModelGroup() const override { return {}; }
    bool isNFCFlowEnabled() const override { return false; }
    bool isQRCodeScanEnabled() const override { return false; }
    tvx::LivenessType sessionLivenessType() const override { return {}; }
    std::shared_ptr<tvx::TVXRootCoordinating> currentCoordinator() const override { return coordinator; }
    // The argument is ignored, so currentCoordinator returns only what a test puts in the
    // coordinator field.
    void setCurrentCoordinator(std::weak_ptr<tvx::TVXRootCoordinating>) override {}
    void track(const std::string& e) override { tracked.push_back(e); }
    void finishWithFailure(const std::optional<std::string>&, const std::string& m) override { endings.push_back(m); }
    // A null completion is skipped. Otherwise it runs synchronously, before the call returns.
    void finishWithSuccess(std::shared_ptr<tvx::EKYCEntity>, std::function<void()> c) override {
        if (c) c();
    }
    void failWithEntity(std::shared_ptr<tvx::EKYCEntity>, const std::string& m) override { endings.push_back(m); }
    std::string sessionInfoJSON() const override { return "{}"; }
    void endSDK(const std::string& m) override { endings.push_back(m); }
};
