#pragma once
// The platform's standard alerts (confirm, any buttons, open-settings, document-type and
// environment pickers) and the camera and photo-library access checks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document_types.h"
#include "core/environment.h"
#include "platform/ui/view_controller.h"

namespace tvx {

enum class TVXAuthorizationStatus { notDetermined, restricted, denied, authorized, limited };

// The system's access answers and prompts; the default grants everything (this platform asks no
// one), hosts and tests install their own.
class PermissionService {
public:
    virtual ~PermissionService() = default;
    virtual TVXAuthorizationStatus cameraStatus() { return TVXAuthorizationStatus::authorized; }
    virtual TVXAuthorizationStatus libraryStatus() { return TVXAuthorizationStatus::authorized; }
    virtual void requestCameraPermission(std::function<void(bool)> completion) { completion(true); }
    virtual void requestLibraryPermission(std::function<void(bool)> completion) { completion(true); }
};

class TVXAlertService : public std::enable_shared_from_this<TVXAlertService> {
public:
    enum class AlertHandler { confirm, cancel };
    enum class PermissionType { camera, library };

    static std::shared_ptr<TVXAlertService> shared();

    std::shared_ptr<PermissionService> permissionService();
    void setPermissionService(std::shared_ptr<PermissionService> service) { permission_ = std::move(service); }
    // How long the blocking access check waits off the main thread before answering "no".
    double blockingCheckTimeout = 30;

    void show(std::shared_ptr<platform::UIViewController> from, std::optional<std::string> title,
              std::optional<std::string> message, std::optional<std::string> confirmTitle,
              std::optional<std::string> cancelTitle, std::function<void(AlertHandler)> completion = nullptr);
    void customShow(std::shared_ptr<platform::UIViewController> from, std::optional<std::string> title,
                    std::optional<std::string> message,
                    const std::vector<std::pair<std::string, platform::UIAlertActionStyle>>& actions,
                    const std::vector<std::function<void()>>& handlers);
    void showAlertOpenSetting(const std::string& title, std::optional<std::string> message,
                              std::optional<std::string> confirmTitle, std::optional<std::string> cancelTitle,
                              std::shared_ptr<platform::UIViewController> from,
                              std::function<void(AlertHandler)> completion = nullptr);
    // Whether the app may use the resource; asks when the system has not asked yet.
    void checkAvailability(PermissionType type, std::function<void(bool)> completion);
    // The blocking form: never waits on the main thread (a pending prompt answers "no" there) and
    // elsewhere waits at most blockingCheckTimeout.
    bool checkAvailability(PermissionType type);
    void chooseOcr(std::shared_ptr<platform::UIViewController> on, std::function<void(TVXOCRType)> completion);
    void showPopupEnvironment(std::shared_ptr<platform::UIViewController> on,
                              std::function<void(std::optional<TVXEnvironment>)> completion);

private:
    std::shared_ptr<platform::UIViewController> presenter(const std::shared_ptr<platform::UIViewController>& from) const;
    void handleRefusal(PermissionType type);
    void showDeniedAlert(const std::string& message);
    std::shared_ptr<PermissionService> permission_;
};

}  // namespace tvx
