#include "demo_screens.h"

#include <fstream>
#include <iostream>

#include "core/ekyc_entity.h"
#include "core/image_codec.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/ui_image.h"
#include "screen_recorder.h"
#include "services/save_file_service.h"

namespace demo {

using namespace tvx;

namespace {

TVXImage cannedPicture(int width, int height, double red, double green, double blue) {
    return platform::UIImage::filled(width, height, platform::UIColor(red, green, blue, 1));
}

// Writes a canned capture file of the liveness kind and gives its location.
TVXFileURL writeCapture(LivenessType kind, const Bytes& bytes) {
    auto url = TVXSaveFileService::shared().createTempFileURL(kind, platform::UUID().uuidString());
    std::ofstream out(url, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return url;
}

Bytes selfieJPEG(double shade) { return jpegData(cannedPicture(480, 640, shade, 0.6, 0.5), 0.9).value_or(Bytes{}); }

LivenessObject cannedCapture(LivenessType kind) {
    auto photo = [kind](double shade) { return writeCapture(kind, selfieJPEG(shade)); };
    switch (kind) {
        case LivenessType::staticPhotoCapture:
            return LivenessObject::staticPhotoCapture({photo(0.80), photo(0.82)});
        case LivenessType::passiveVideoLiveness: {
            // A few bytes stand for the recorded clip: the service double checks form, not content.
            Bytes clip{0x00, 0x00, 0x00, 0x18, 'f', 't', 'y', 'p', 'm', 'p', '4', '2'};
            return LivenessObject::passiveVideoLiveness({writeCapture(kind, clip), 3.0});
        }
        case LivenessType::activeDistanceLiveness:
            return LivenessObject::activeDistanceLiveness({photo(0.70), photo(0.72), photo(0.90)});
        case LivenessType::headMovementLiveness:
            return LivenessObject::headMovementLiveness({photo(0.80), photo(0.78), photo(0.76)});
        case LivenessType::flashPhotoLiveness:
            return LivenessObject::flashPhotoLiveness({photo(0.60), photo(0.95)});
    }
    return LivenessObject::staticPhotoCapture({photo(0.80), photo(0.82)});
}

}  // namespace

void ActingScreen::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (acted_) return;
    acted_ = true;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    platform::MainQueue::shared().async([weak] {
        auto self = std::dynamic_pointer_cast<ActingScreen>(weak.lock());
        if (!self) return;
        if (ScreenRecorder::current) ScreenRecorder::current->recordIfChanged();
        self->act();
    });
}

void LivenessScreen::act() {
    if (!injection) return;
    std::cout << "demo: liveness screen captures " << liveness_type::title(injection->livenessType()) << '\n';
    injection->submitCapture(cannedCapture(injection->livenessType()));
}

void LivenessFailureScreen::act() {
    std::string text = livenessError ? livenessError->description() : std::string();
    std::cout << "demo: liveness failed: " << text << '\n';
    if (onEndSDK) onEndSDK(text);
}

void ResultScreen::act() {
    if (model) {
        std::cout << "demo: result screen shows " << model->progressText() << " ("
                  << (model->isSuccess() ? "verified" : "not verified") << ")\n";
    }
    if (didTapDoneBlock) didTapDoneBlock();
}

}  // namespace demo
