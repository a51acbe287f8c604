#include "screen_recorder.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <typeinfo>

#include "platform/camera/capture_session.h"
#include "platform/camera/preview_layer.h"
#include "testkit/snapshot/snapshot.h"

namespace demo {

using tvx::platform::UINavigationController;
using tvx::platform::UIViewController;

namespace {

// The screen the user looks at: the top of the presented chain, then down through containers to
// the child that shows.
std::shared_ptr<UIViewController> topScreen(const std::shared_ptr<UIViewController>& root) {
    auto top = root;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    while (top) {
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(top)) {
            if (!nav->topViewController()) break;
            top = nav->topViewController();
            continue;
        }
        std::shared_ptr<UIViewController> shown;
        for (const auto& child : top->children())
            if (child->isViewLoaded() && child->view()->window() && !child->view()->isHidden()) shown = child;
        if (!shown) break;
        top = shown;
    }
    return top;
}

// Appeared and not on its way in or out (views take their final places at once, so a container
// still sliding in draws as it will stand).
bool settled(const UIViewController& vc) {
    return !vc.isBeingPresented() && !vc.isBeingDismissed() && vc.appearance() == UIViewController::Appearance::appeared;
}

// A camera on screen that has not shown its first frame yet would draw as a black square: a
// running session's preview layer is waited for until a frame has reached it.
bool camerasShowFrames(const std::shared_ptr<tvx::platform::CALayer>& layer) {
    if (!layer || layer->isHidden) return true;
    if (auto preview = std::dynamic_pointer_cast<tvx::platform::AVCaptureVideoPreviewLayer>(layer)) {
        auto session = preview->session();
        if (session && session->isRunning() && preview->videoDimensions().width <= 0) return false;
    }
    for (const auto& sublayer : layer->sublayers())
        if (!camerasShowFrames(sublayer)) return false;
    return true;
}

// A screen on its way out (faded to nothing) would give a picture of what lies under it.
bool drawsSomething(const std::shared_ptr<tvx::platform::UIView>& view) {
    if (!view || view->isHidden() || view->alpha() <= 0.01) return false;
    if (auto colour = view->backgroundColor(); colour && colour->alpha() > 0.01) return true;
    for (const auto& subview : view->subviews())
        if (drawsSomething(subview)) return true;
    return false;
}

std::string className(const UIViewController& vc) {
    const char* mangled = typeid(vc).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    std::free(readable);
    if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

}  // namespace

ScreenRecorder::ScreenRecorder(std::shared_ptr<tvx::platform::UIWindow> window, std::string folder)
    : window_(std::move(window)), folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    // Pictures of an earlier run would mix with this run's numbering.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
        if (entry.path().extension() == ".png") std::filesystem::remove(entry.path(), ec);
}

std::string ScreenRecorder::recordIfChanged() {
    auto root = window_ ? window_->rootViewController() : nullptr;
    auto top = topScreen(root);
    // The host's own empty screen under the flow is not worth a picture.
    if (!top || top == root || top == last_.lock() || !settled(*top) || !drawsSomething(top->view()) ||
        !camerasShowFrames(window_->layer()) || (ready_ && !ready_()))
        return {};
    last_ = top;
    return write(className(*top));
}

std::string ScreenRecorder::record(const std::string& suffix) {
    auto top = topScreen(window_ ? window_->rootViewController() : nullptr);
    if (!top) return {};
    return write(className(*top) + "-" + suffix);
}

std::string ScreenRecorder::write(const std::string& name) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", ++count_);
    std::string path = folder_ + "/" + number + "-" + name + ".png";
    if (!tvx::testkit::snapshot(window_, path, 2)) {
        std::cerr << "tavrex-demo: could not write " << path << '\n';
        return {};
    }
    std::cout << "demo: screen " << path << '\n';
    return path;
}

}  // namespace demo
