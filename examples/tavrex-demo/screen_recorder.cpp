#include "screen_recorder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/camera/capture_session.h"
#include "platform/camera/preview_layer.h"
#include "screen_moments.h"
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

// The running camera sessions whose previews are on screen.
void runningCameras(const std::shared_ptr<tvx::platform::CALayer>& layer,
                    std::vector<std::shared_ptr<tvx::platform::AVCaptureVideoPreviewLayer>>& out) {
    if (!layer || layer->isHidden) return;
    if (auto preview = std::dynamic_pointer_cast<tvx::platform::AVCaptureVideoPreviewLayer>(layer)) {
        auto session = preview->session();
        if (session && session->isRunning()) out.push_back(preview);
    }
    for (const auto& sublayer : layer->sublayers()) runningCameras(sublayer, out);
}

// A camera on screen that has not shown its first frame yet would draw as a black square.
bool camerasShowFrames(const std::shared_ptr<tvx::platform::CALayer>& layer) {
    std::vector<std::shared_ptr<tvx::platform::AVCaptureVideoPreviewLayer>> cameras;
    runningCameras(layer, cameras);
    return std::all_of(cameras.begin(), cameras.end(), [](const auto& p) { return p->videoDimensions().width > 0; });
}

// The frame the first running camera on screen shows now (none without one).
std::shared_ptr<const tvx::platform::PixelBuffer> shownFrame(const std::shared_ptr<tvx::platform::CALayer>& layer) {
    std::vector<std::shared_ptr<tvx::platform::AVCaptureVideoPreviewLayer>> cameras;
    runningCameras(layer, cameras);
    return cameras.empty() ? nullptr : cameras.front()->session()->latestFrame();
}

// A screen on its way out (faded to nothing) would give a picture of what lies under it.
bool drawsSomething(const std::shared_ptr<tvx::platform::UIView>& view) {
    if (!view || view->isHidden() || view->alpha() <= 0.01) return false;
    if (auto colour = view->backgroundColor(); colour && colour->alpha() > 0.01) return true;
    for (const auto& subview : view->subviews())
        if (drawsSomething(subview)) return true;
    return false;
}

}  // namespace

const std::vector<std::string>& ScreenRecorder::pictureList() {
    static const std::vector<std::string> list{
        "TVXInstructionVC-document",
        "TVXOCRCameraViewController-front",
        "TVXAnimationOverlayViewController",
        "TVXOCRCameraViewController-back",
        "TVXPreviewOCRVC",
        "TVXPreviewOCRVC-back",
        "TVXQRCodeCameraVC",
        "TVXQRCodeCameraVC-code",
        "TVXNFCVC",
        "MRZScannerVC",
        "TVXInstructionVC-selfie",
        "TVXLivenessCameraViewController",
        "TVXLivenessCameraViewController-left",
        "TVXLivenessCameraViewController-right",
        "TVXLivenessCameraViewController-ring",
        "TVXLivenessCameraViewController-flash",
        "TVXResultCollectionVC",
        "TVXResultCollectionVC-end",
    };
    return list;
}

int ScreenRecorder::numberOf(const std::string& name) {
    const auto& list = pictureList();
    if (auto it = std::find(list.begin(), list.end(), name); it != list.end()) return static_cast<int>(it - list.begin()) + 1;
    auto [it, added] = unlisted_.emplace(name, 60 + static_cast<int>(unlisted_.size()));
    return it->second;
}

ScreenRecorder::ScreenRecorder(std::shared_ptr<tvx::platform::UIWindow> window, std::string folder)
    : window_(std::move(window)), folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    // Pictures of an earlier run would mix with this run's.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
        if (entry.path().extension() == ".png") std::filesystem::remove(entry.path(), ec);
}

std::string ScreenRecorder::recordIfChanged() {
    auto root = window_ ? window_->rootViewController() : nullptr;
    auto top = topScreen(root);
    // The host's own empty screen under the flow is not worth a picture.
    if (!top || top == root || !settled(*top) || !drawsSomething(top->view()) || !camerasShowFrames(window_->layer()))
        return {};
    auto name = screenName(*top);
    if (top == last_.lock() && name && *name == lastName_) return recordMoment(top);
    if (!name || (ready_ && !ready_())) return {};
    last_ = top;
    lastName_ = *name;
    momentsTaken_.clear();
    pending_.reset();
    return write(*name);
}

std::string ScreenRecorder::recordMoment(const std::shared_ptr<UIViewController>& top) {
    if (pending_) {
        if (pending_->screen.lock() != top) {
            pending_.reset();
        } else if (auto frame = shownFrame(window_->layer()); frame && frame != pending_->frame) {
            const std::string name = pending_->name;
            pending_.reset();
            return write(name);
        }
        return {};
    }
    auto moment = livenessMoment(*top);
    if (!moment || !momentsTaken_.insert(moment->name).second) return {};
    const std::string name = className(*top) + "-" + moment->name;
    if (moment->afterNextFrame) {
        pending_ = Pending{name, top, shownFrame(window_->layer())};
        return {};
    }
    return write(name);
}

std::string ScreenRecorder::record(const std::string& suffix) {
    auto top = topScreen(window_ ? window_->rootViewController() : nullptr);
    if (!top) return {};
    const std::string name = className(*top) + "-" + suffix;
    if (auto frame = shownFrame(window_->layer())) {
        pending_ = Pending{name, top, frame};
        return {};
    }
    return write(name);
}

std::string ScreenRecorder::write(const std::string& name) {
    // A name seen before in this run (a screen shown again) keeps its number.
    std::string file = name;
    for (int again = 2; written_.count(file); ++again) file = name + "-" + std::to_string(again);
    written_.insert(file);
    char number[16];
    std::snprintf(number, sizeof number, "%02d", numberOf(name));
    std::string path = folder_ + "/" + number + "-" + file + ".png";
    if (!tvx::testkit::snapshot(window_, path, 2)) {
        std::cerr << "tavrex-demo: could not write " << path << '\n';
        return {};
    }
    ++count_;
    std::cout << "demo: screen " << path << '\n';
    return path;
}

}  // namespace demo
