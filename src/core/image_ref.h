#pragma once
// Pictures are shared by reference: the session model stores, replaces and hands back image
// objects without copying their pixels.

#include <memory>

namespace tvx::platform {
class UIImage;
}

namespace tvx {
using TVXImage = std::shared_ptr<platform::UIImage>;
}
