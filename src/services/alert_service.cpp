/*
 * Shows the platform's alert sheets and answers camera and photo-library access checks through one
 * shared service. Each alert first resolves its presenter (the given controller, else the top one)
 * and does nothing when there is none. Access checks read the installed PermissionService and
 * prompt when the answer is undecided. On refusal they end the flow with a failure, wait for the
 * flow's screen to leave its window, then show a denied alert that can open Settings. The blocking
 * check wraps the callback form with a condition variable.
 */
#include "services/alert_service.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/dispatch/queues.h"
#include "platform/ui/lookup.h"
#include "services/session_bridge.h"

namespace tvx {

using namespace platform;

// A function-local static is built once, thread-safely by the language's rule, and every call
// returns that same instance.
std::shared_ptr<TVXAlertService> TVXAlertService::shared() {
    static std::shared_ptr<TVXAlertService> instance = std::make_shared<TVXAlertService>();
    return instance;
}

// Lazily makes the default service, which grants everything, unless setPermissionService installed
// another; a null one set there is replaced by a fresh default on the next call.
std::shared_ptr<PermissionService> TVXAlertService::permissionService() {
    if (!permission_) permission_ = std::make_shared<PermissionService>();
    return permission_;
}

// A null result makes show and customShow return without presenting or calling any completion.
std::shared_ptr<UIViewController> TVXAlertService::presenter(const std::shared_ptr<UIViewController>& from) const {
    if (from) return from;
    return findTopViewController();
}

void TVXAlertService::show(std::shared_ptr<UIViewController> from, std::optional<std::string> title,
                           std::optional<std::string> message, std::optional<std::string> confirmTitle,
                           std::optional<std::string> cancelTitle, std::function<void(AlertHandler)> completion) {
    auto p = presenter(from);
    if (!p) return;
    auto alert = std::make_shared<UIAlertController>(std::move(title), std::move(message));
    // The confirm button is always added, with an empty label when confirmTitle is absent; each
    // button holds its own copy of completion.
    alert->addAction({confirmTitle.value_or(""), UIAlertActionStyle::defaultStyle, [completion](const UIAlertAction&) {
                          if (completion) completion(AlertHandler::confirm);
                      }});
    if (cancelTitle)
        alert->addAction({*cancelTitle, UIAlertActionStyle::cancel, [completion](const UIAlertAction&) {
                              if (completion) completion(AlertHandler::cancel);
                          }});
    p->present(alert, true);
}

void TVXAlertService::customShow(std::shared_ptr<UIViewController> from, std::optional<std::string> title,
                                 std::optional<std::string> message,
                                 const std::vector<std::pair<std::string, UIAlertActionStyle>>& actions,
                                 const std::vector<std::function<void()>>& handlers) {
    auto p = presenter(from);
    if (!p) return;
    auto alert = std::make_shared<UIAlertController>(std::move(title), std::move(message));
    // Handlers pair with actions by index: a missing or null handler leaves that button inert, and
    // handlers past the last action are ignored.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        std::function<void()> h = i < handlers.size() ? handlers[i] : nullptr;
        alert->addAction({actions[i].first, actions[i].second, [h](const UIAlertAction&) {
                              if (h) h();
                          }});
    }
    p->present(alert, true);
}

void TVXAlertService::showAlertOpenSetting(const std::string& title, std::optional<std::string> message,
                                           std::optional<std::string> confirmTitle, std::optional<std::string> cancelTitle,
                                           std::shared_ptr<UIViewController> from,
                                           std::function<void(AlertHandler)> completion) {
    // The caller's completion runs first on either answer; only confirm then opens Settings.
    show(from, title, std::move(message), std::move(confirmTitle), std::move(cancelTitle),
         [completion](AlertHandler h) {
             if (completion) completion(h);
             if (h == AlertHandler::confirm) UIApplication::shared().open(UIApplication::openSettingsURLString);
         });
}

void TVXAlertService::checkAvailability(PermissionType type, std::function<void(bool)> completion) {
    auto perms = permissionService();
    auto status = type == PermissionType::camera ? perms->cameraStatus() : perms->libraryStatus();
    // The refusal holds the service weakly: if it has been released, the denied flow is skipped
    // but completion still gets false.
    std::weak_ptr<TVXAlertService> weakSelf = weak_from_this();
    auto refuse = [weakSelf, type, completion] {
        if (auto self = weakSelf.lock()) self->handleRefusal(type);
        if (completion) completion(false);
    };
    // Authorized passes for both resources, but limited counts only for the library; a camera
    // reporting limited is refused like restricted or denied.
    if (status == TVXAuthorizationStatus::authorized ||
        (type == PermissionType::library && status == TVXAuthorizationStatus::limited)) {
        if (completion) completion(true);
        return;
    }
    // Undecided: the prompt decides, and a denial takes the same refusal path as an earlier one.
    if (status == TVXAuthorizationStatus::notDetermined) {
        auto answer = [completion, refuse](bool granted) {
            if (granted) {
                if (completion) completion(true);
            } else {
                refuse();
            }
        };
        if (type == PermissionType::camera) perms->requestCameraPermission(answer);
        else perms->requestLibraryPermission(answer);
        return;
    }
    refuse();
}

bool TVXAlertService::checkAvailability(PermissionType type) {
    struct Box {
        std::mutex m;
        std::condition_variable cv;
        std::optional<bool> answer;
    };
    // The box is shared with the callback, so an answer arriving after a timeout has returned
    // still writes to live storage.
    auto box = std::make_shared<Box>();
    checkAvailability(type, [box](bool ok) {
        std::lock_guard<std::mutex> lock(box->m);
        box->answer = ok;
        box->cv.notify_all();
    });
    // The lock is taken only after the call because the default service answers synchronously
    // inside it; taking the non-recursive mutex first would deadlock that callback.
    std::unique_lock<std::mutex> lock(box->m);
    if (box->answer) return *box->answer;
    // A prompt is pending. The main queue must keep running (the answer may need it), so there
    // the check answers "not available" at once; elsewhere it waits within the bound.
    if (MainQueue::shared().isCurrent()) return false;
    // The bound is read as seconds, e.g. 30 waits up to 30 s; the predicate absorbs spurious
    // wakeups, and a timeout leaves the answer empty, hence false.
    box->cv.wait_for(lock, std::chrono::duration<double>(blockingCheckTimeout), [&] { return box->answer.has_value(); });
    return box->answer.value_or(false);
}

void TVXAlertService::showDeniedAlert(const std::string& message) {
    // With no cancel button the only choice is confirm, which opens Settings; the null presenter
    // means the top controller.
    show(nullptr, "Permission Denied", message, "OK", std::nullopt, [](AlertHandler h) {
        if (h == AlertHandler::confirm) UIApplication::shared().open(UIApplication::openSettingsURLString);
    });
}

void TVXAlertService::handleRefusal(PermissionType type) {
    std::string message = type == PermissionType::camera ? "You must allow the app for using the camera"
                                                         : "You must allow the app for using the photo library";
    std::weak_ptr<TVXAlertService> weakSelf = weak_from_this();
    // With a flow root the alert waits until that screen has gone; without one, failure and alert
    // follow each other directly.
    auto root = bridge::flowRoot();
    if (root) {
        std::weak_ptr<UIViewController> weakRoot = root;
        MainQueue::shared().async([weakSelf, weakRoot, message] {
            // The flow ends even if the service has been released meanwhile; only the alert needs
            // the service.
            bridge::endWithFailure(message);
            if (!weakSelf.lock()) return;
            // Wait for the flow's screen to leave its window: 50 ms at a time, at most 40 times.
            auto poll = std::make_shared<std::function<void(int)>>();
            *poll = [weakSelf, weakRoot, message, poll](int sleeps) mutable {
                // Retries every 50 ms at most 40 times, about 2 s in all. A root that is released,
                // not loaded or outside any window shows the alert at once, and after the 40th
                // retry it is shown even if the screen remains.
                auto r = weakRoot.lock();
                bool inWindow = r && r->isViewLoaded() && r->view()->window();
                if (inWindow && sleeps < 40) {
                    MainQueue::shared().asyncAfter(seconds(0.05), [poll, sleeps] { (*poll)(sleeps + 1); });
                    return;
                }
                // The closure holds a pointer to itself; dropping this copy removes that
                // self-reference so the chain does not keep itself alive.
                poll.reset();  // the chain ends here
                if (auto self = weakSelf.lock()) self->showDeniedAlert(message);
            };
            (*poll)(0);
        });
    } else {
        MainQueue::shared().async([weakSelf, message] {
            bridge::endWithFailure(message);
            if (auto self = weakSelf.lock()) self->showDeniedAlert(message);
        });
    }
}

void TVXAlertService::chooseOcr(std::shared_ptr<UIViewController> on, std::function<void(TVXOCRType)> completion) {
    // Cancel has a null handler, so completion is not called when the user cancels.
    customShow(on, "Vui lòng chọn loại eKYC", std::nullopt,
               {{"ID Card", UIAlertActionStyle::defaultStyle},
                {"Passport", UIAlertActionStyle::defaultStyle},
                {"Cancel", UIAlertActionStyle::cancel}},
               {[completion] {
                    if (completion) completion(TVXOCRType::idCard);
                },
                [completion] {
                    if (completion) completion(TVXOCRType::passport);
                },
                nullptr});
}

void TVXAlertService::showPopupEnvironment(std::shared_ptr<UIViewController> on,
                                           std::function<void(std::optional<TVXEnvironment>)> completion) {
    // The presenter is resolved here rather than in customShow so a missing one can still answer
    // the completion with nullopt.
    auto p = presenter(on);
    if (!p) {
        std::printf("\"\xE2\x9A\xA0\xEF\xB8\x8F Cannot present environment selector: no presenting controller\"\n");
        if (completion) completion(std::nullopt);
        return;
    }
    // Makes one closure per button, each capturing its own environment value; Cancel reports
    // nullopt.
    auto pick = [completion](std::optional<TVXEnvironment> e) {
        return [completion, e] {
            if (completion) completion(e);
        };
    };
    customShow(p, "Select Environment", std::nullopt,
               {{"development", UIAlertActionStyle::defaultStyle},
                {"staging", UIAlertActionStyle::defaultStyle},
                {"production", UIAlertActionStyle::defaultStyle},
                {"Cancel", UIAlertActionStyle::cancel}},
               {pick(TVXEnvironment::development), pick(TVXEnvironment::staging), pick(TVXEnvironment::production),
                pick(std::nullopt)});
}

}  // namespace tvx
