#pragma once
// The photo-library picker: a modal screen over a folder of images (the "library"), each shown as
// a thumbnail. `pick(i)` chooses the i-th picture, `cancel()` closes without one; the delegate
// hears of it while the picker is still on screen and dismisses it itself.
//
// Pictures are read as the size they will be used at asks: a photo larger than that is reduced
// while it is decoded (decodeReducedPhoto), so a photo of any size a camera makes can be picked
// and the full-size picture is never held.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace tvx::platform {

class PHPickerViewController : public UIViewController {
public:
    // `picked` gets the chosen picture, or none for a cancelled or unreadable pick.
    using Completion = std::function<void(PHPickerViewController& picker, std::shared_ptr<UIImage> picture)>;

    // The folder the pickers read (empty: an empty library). Process-wide, set by the host or a test.
    static void setLibraryFolder(std::filesystem::path folder);
    static std::filesystem::path libraryFolder();

    // `pixelSide`: the longer side, in pixels, the picked picture will be used at. A larger photo
    // comes reduced, its longer side still above that; a smaller one as it is.
    PHPickerViewController(Completion completion, int pixelSide);
    void viewDidLoad() override;

    const std::vector<std::filesystem::path>& items() const { return items_; }
    void pick(std::size_t index);
    void cancel();

private:
    void finish(std::shared_ptr<UIImage> picture);
    Completion completion_;
    int pixelSide_;
    std::vector<std::filesystem::path> items_;
    bool finished_ = false;
};

}  // namespace tvx::platform
