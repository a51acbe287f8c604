#pragma once
// What the movie writer and the video reader share of FFmpeg's libraries: their console lines are
// kept off (what fails is reported as an error instead), and an error code read as text.

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <mutex>
#include <string>

namespace tvx::platform {

inline void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

inline std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace tvx::platform
