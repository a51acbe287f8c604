#pragma once
// Loading a result image into an image view by address: placeholder, download (or cache), fade.

#include <functional>
#include <memory>
#include <string>

#include "core/image_ref.h"
#include "platform/foundation/error.h"
#include "platform/ui/controls.h"

namespace tvx {

using TVXImageViewCompletion = std::function<void(Result<TVXImage>)>;

// On the main queue. Values for an address the view no longer shows are ignored; a duration above 0
// fades a new image in (with user interaction allowed).
void setImage(const std::shared_ptr<platform::UIImageView>& view, const std::string& url, TVXImage placeholder,
              double transitionDuration, TVXImageViewCompletion completion = nullptr);

// The address the view currently shows or loads (empty when none).
std::string attachedImageAddress(const platform::UIImageView& view);

}  // namespace tvx
