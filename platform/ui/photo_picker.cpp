/*
 * Shows a folder of JPEG and PNG files as a grid of thumbnails and reports one chosen picture, or
 * none, to a completion. The folder is one process-wide path behind a mutex; each picker copies it
 * once in its constructor and lists and sorts the files then. viewDidLoad decodes every thumbnail
 * at a fixed size, and pick decodes the chosen file again at the size the caller asked for. pick
 * and cancel both go through finish, which lets the completion run only once.
 */
#include "platform/ui/photo_picker.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/image/codecs.h"
#include "platform/ui/ui_image.h"

namespace tvx::platform {

namespace {
// Guards the folder path, since the setter and getter are static and may be called from any
// thread.
std::mutex folderMutex;
std::filesystem::path& folderValue() {
    static std::filesystem::path folder;
    return folder;
}

// The side thumbnails are decoded at (two pixels per point of their 100-point squares).
constexpr int kThumbnailPixelSide = 200;

// Reads the whole file into memory and asks the decoder for a frame reduced towards `pixelSide`; a
// file the decoder cannot turn into a frame gives null.
std::shared_ptr<UIImage> readPicture(const std::filesystem::path& path, int pixelSide) {
    std::ifstream in(path, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto frame = decodeReducedPhoto(data, pixelSide);
    if (!frame) return nullptr;
    const PixelBuffer& bgra = *frame;  // BGRA already
    Bitmap bitmap;
    bitmap.width = bgra.width();
    bitmap.height = bgra.height();
    bitmap.bgra.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    // Copied row by row from row(y), taking width × 4 bytes of each row into the tightly packed
    // bitmap.
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.pixel(0, y), bgra.row(y), static_cast<std::size_t>(bitmap.width) * 4);
    return UIImage::fromBitmap(std::move(bitmap));
}
}  // namespace

void PHPickerViewController::setLibraryFolder(std::filesystem::path folder) {
    std::lock_guard lock(folderMutex);
    folderValue() = std::move(folder);
}

std::filesystem::path PHPickerViewController::libraryFolder() {
    std::lock_guard lock(folderMutex);
    return folderValue();
}

PHPickerViewController::PHPickerViewController(Completion completion, int pixelSide)
    : completion_(std::move(completion)), pixelSide_(pixelSide) {
    std::error_code ec;
    // Taken once, so changing the library folder later does not change what an open picker lists.
    const auto folder = libraryFolder();
    if (folder.empty()) return;
    // A directory error ends the listing quietly, keeping whatever files were found before it.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto ext = it->path().extension().string();
        // Extensions compare case-insensitively, so "IMG_1.JPG" is listed like "img_1.jpg".
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".jpg" || ext == ".jpeg" || ext == ".png") items_.push_back(it->path());
    }
    // Sorted by path so that index i in pick() and the i-th thumbnail name the same file.
    std::sort(items_.begin(), items_.end());
}

void PHPickerViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    // Thumbnails in rows of three.
    const double side = 100, gap = 4;
    // Column i % 3, row i / 3: for i = 4 that is column 1, row 1, so the frame starts at x = y = 4
    // + 104 = 108.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto thumb = UIView::create<UIImageView>();
        thumb->image = readPicture(items_[i], kThumbnailPixelSide);
        thumb->setContentMode(UIViewContentMode::scaleAspectFill);
        thumb->setClipsToBounds(true);
        thumb->setFrame({gap + (i % 3) * (side + gap), gap + (i / 3) * (side + gap), side, side});
        view()->addSubview(thumb);
    }
}

void PHPickerViewController::pick(std::size_t index) {
    // An index past the list finishes with no picture, exactly as a cancel does.
    finish(index < items_.size() ? readPicture(items_[index], pixelSide_) : nullptr);
}

void PHPickerViewController::cancel() { finish(nullptr); }

void PHPickerViewController::finish(std::shared_ptr<UIImage> picture) {
    // Once finished, later pick or cancel calls are ignored, so the completion runs once at most.
    if (finished_) return;
    finished_ = true;
    if (completion_) completion_(*this, std::move(picture));
}

}  // namespace tvx::platform
