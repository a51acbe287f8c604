#pragma once
// Loading a result image into an image view by address: placeholder, download (or cache), fade.

#include <functional>
#include <memory>
#include <optional>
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

// Loads the device picture into the view: `from` when given, otherwise the session answer's chip-
// position picture ("show_nfc_position"), or the empty address without one; no placeholder, a
// 0.3 s fade.
void setDeviceImage(const std::shared_ptr<platform::UIImageView>& view, const std::optional<std::string>& from);

// The address the view currently shows or loads (empty when none).
std::string attachedImageAddress(const platform::UIImageView& view);

}  // namespace tvx
