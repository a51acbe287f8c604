#include "capture/ml_geometry.h"

#include <cstdio>

namespace tvx {

std::string MLRect::description() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", x, y, width, height);
    return buf;
}

}  // namespace tvx
