/*
 * Ties each image view to the address it should show, using one process-wide table keyed by the
 * view's pointer and guarded by one mutex. setImage records the address, cancels the previous load
 * when the address changes, and then either shows a cached image at once or subscribes to the
 * shared downloader. Each downloaded value is moved to the main queue and applied only if the view
 * still exists and still maps to that address. attachedImageAddress reads the table, and
 * setDeviceImage chooses an address and passes it to setImage.
 */
#include "network/image_view.h"

#include <map>
#include <mutex>

#include "core/session_context.h"
#include "network/image_download.h"
#include "platform/dispatch/queues.h"

namespace tvx {

namespace {

// What each image view carries: its address and the subscription of its current load.
struct Attached {
    // Held weakly so the table never keeps a view alive; setImage removes entries whose view has
    // expired.
    std::weak_ptr<platform::UIImageView> view;
    std::string address;
    std::shared_ptr<platform::AnyCancellable> subscription;
};

std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}
std::map<const platform::UIImageView*, Attached>& table() {
    static std::map<const platform::UIImageView*, Attached> t;
    return t;
}

// The image is assigned directly when there is no duration or the image is unchanged, so showing
// the same image again does not run a second fade.
void show(platform::UIImageView& view, const TVXImage& image, double duration) {
    if (duration > 0 && view.image != image) {
        platform::UIView::animate(duration, 0, platform::UIViewAnimationOptions::allowUserInteraction,
                                  [&] { view.image = image; });
    } else {
        view.image = image;
    }
}

}  // namespace

std::string attachedImageAddress(const platform::UIImageView& view) {
    std::lock_guard<std::mutex> lock(tableMutex());
    auto it = table().find(&view);
    return it == table().end() ? std::string() : it->second.address;
}

void setImage(const std::shared_ptr<platform::UIImageView>& view, const std::string& url, TVXImage placeholder,
              double transitionDuration, TVXImageViewCompletion completion) {
    if (!view) return;
    std::shared_ptr<platform::AnyCancellable> previous;
    {
        std::lock_guard<std::mutex> lock(tableMutex());
        // Forget views that are gone.
        for (auto it = table().begin(); it != table().end();) {
            // Stale entries are removed before the lookup below. Without this, a new view
            // allocated at a dead view's address would inherit its old address and subscription.
            it = it->second.view.expired() ? table().erase(it) : std::next(it);
        }
        Attached& attached = table()[view.get()];
        attached.view = view;
        // An empty address always counts as a change, so its old subscription is always cancelled.
        if (attached.address != url || attached.address.empty()) {
            previous = std::move(attached.subscription);
            attached.address = url;
        }
    }
    // The cancel runs after the table mutex is released, so whatever it triggers never runs under
    // that lock.
    if (previous) previous->cancel();
    // The placeholder is used only when the view shows nothing, so an earlier image stays visible
    // while the new one loads.
    if (!view->image) view->image = placeholder;

    auto service = TVXDownloadImageService::shared();
    // On a cache hit, the completion runs synchronously on the calling thread and no subscription
    // is stored.
    if (auto cached = service->imageCache().image(url)) {
        show(*view, cached, transitionDuration);
        if (completion) completion(Result<TVXImage>::success(cached));
        return;
    }
    std::weak_ptr<platform::UIImageView> weakView = view;
    auto subscription = std::make_shared<platform::AnyCancellable>();
    *subscription = service->download(url).sink([weakView, url, transitionDuration, completion](const ImageDownloadResult& value) {
        platform::MainQueue::shared().async([weakView, url, transitionDuration, completion, value] {
            auto v = weakView.lock();
            // This drops values for a view that is gone or has been pointed at another address.
            // Values that are neither success nor failure are ignored.
            if (!v || attachedImageAddress(*v) != url) return;
            if (value.kind == ImageDownloadResult::Case::success) {
                show(*v, value.image, transitionDuration);
                if (completion) completion(Result<TVXImage>::success(value.image));
            } else if (value.kind == ImageDownloadResult::Case::failure) {
                if (completion) completion(Result<TVXImage>::failure(value.error));
            }
        });
    });
    // The subscription is kept only if no other setImage call changed this view's address while
    // the download was being set up.
    std::lock_guard<std::mutex> lock(tableMutex());
    auto it = table().find(view.get());
    if (it != table().end() && it->second.address == url) it->second.subscription = std::move(subscription);
}

// Without `from` or a chip-position picture, the address stays empty. setImage then cancels any
// earlier load and sets no placeholder.
void setDeviceImage(const std::shared_ptr<platform::UIImageView>& view, const std::optional<std::string>& from) {
    std::string address;
    if (from) {
        address = *from;
    } else if (auto session = TVXSession::current()) {
        auto answer = session->sessionAnswer();
        if (answer && answer->sdkConfig.showNfcPosition) address = *answer->sdkConfig.showNfcPosition;
    }
    setImage(view, address, nullptr, 0.3);
}

}  // namespace tvx
