/*
 * Converts the session answer and its nested settings to and from JSON, with one to_json/from_json
 * pair per type, under the service's snake_case keys. Decoding SDKSessionResponse goes through the
 * nested pairs into sdk_config, its font_path and on_device_model_config, so a rejected required
 * key in sdk_config or font_path fails the outer call. Each pair must write and read the same
 * keys, or a round trip drops the field.
 */
#include "core/session_response.h"

#include <charconv>
#include <cstdlib>

namespace tvx {

using json::optional;
using json::put;
using json::required;

// font_path needs all three names; a missing one fails the whole sdk_config and with it the
// session answer.
void to_json(Json& j, const TVXFontPath& v) {
    put(j, "regular", v.regular);
    put(j, "medium", v.medium);
    put(j, "bold", v.bold);
}
void from_json(const Json& j, TVXFontPath& v) {
    v.regular = required<std::string>(j, "regular");
    v.medium = required<std::string>(j, "medium");
    v.bold = required<std::string>(j, "bold");
}

// Keys here mirror from_json below; block_screenshot is the one key whose member name,
// isBlockScreenshot, differs beyond case style.
void to_json(Json& j, const SDKConfig& v) {
    put(j, "is_show_ekyc_result", v.isShowEkycResult);
    put(j, "ekyc_flow", v.ekycFlow);
    put(j, "liveness_type", v.livenessType);
    put(j, "is_skip_nfc", v.isSkipNfc);
    put(j, "show_guide", v.showGuide);
    put(j, "show_action_step", v.showActionStep);
    put(j, "disable_liveness", v.disableLiveness);
    put(j, "show_switch_animation", v.showSwitchAnimation);
    put(j, "show_logo", v.showLogo);
    put(j, "show_switch_button", v.showSwitchButton);
    put(j, "show_exit_dialog", v.showExitDialog);
    put(j, "scan_qr_mode", v.scanQrMode);
    put(j, "language", v.language);
    put(j, "show_label_step", v.showLabelStep);
    put(j, "nfc_retry_limit", v.nfcRetryLimit);
    put(j, "document_capture_delay", v.documentCaptureDelay);
    put(j, "show_nfc_position", v.showNfcPosition);
    put(j, "mobile_name", v.mobileName);
    put(j, "wide_shot_devices", v.wideShotDevices);
    put(j, "limit", v.limit);
    put(j, "font_path", v.fontPath);
    put(j, "enable_tracing", v.enableTracing);
    put(j, "block_screenshot", v.isBlockScreenshot);
    put(j, "enable_orientation_check", v.enableOrientationCheck);
    put(j, "is_upload_image", v.isUploadImage);
}
// Everything is read with required except show_nfc_position, mobile_name and the four flags from
// enable_tracing on, which stay nullopt when absent.
void from_json(const Json& j, SDKConfig& v) {
    v.isShowEkycResult = required<bool>(j, "is_show_ekyc_result");
    v.ekycFlow = required<std::int64_t>(j, "ekyc_flow");
    v.livenessType = required<std::int64_t>(j, "liveness_type");
    v.isSkipNfc = required<bool>(j, "is_skip_nfc");
    v.showGuide = required<std::int64_t>(j, "show_guide");
    v.showActionStep = required<bool>(j, "show_action_step");
    v.disableLiveness = required<bool>(j, "disable_liveness");
    v.showSwitchAnimation = required<std::int64_t>(j, "show_switch_animation");
    v.showLogo = required<std::int64_t>(j, "show_logo");
    v.showSwitchButton = required<std::int64_t>(j, "show_switch_button");
    v.showExitDialog = required<std::int64_t>(j, "show_exit_dialog");
    v.scanQrMode = required<std::int64_t>(j, "scan_qr_mode");
    v.language = required<std::int64_t>(j, "language");
    v.showLabelStep = required<std::int64_t>(j, "show_label_step");
    v.nfcRetryLimit = required<std::int64_t>(j, "nfc_retry_limit");
    v.documentCaptureDelay = required<std::int64_t>(j, "document_capture_delay");
    v.showNfcPosition = optional<std::string>(j, "show_nfc_position");
    v.mobileName = optional<std::string>(j, "mobile_name");
    // An empty array still decodes; only an absent key, a null or a value that is not an array is
    // rejected.
    v.wideShotDevices = required<std::vector<std::string>>(j, "wide_shot_devices");
    v.limit = required<std::int64_t>(j, "limit");
    v.fontPath = required<TVXFontPath>(j, "font_path");
    v.enableTracing = optional<bool>(j, "enable_tracing");
    v.isBlockScreenshot = optional<bool>(j, "block_screenshot");
    v.enableOrientationCheck = optional<bool>(j, "enable_orientation_check");
    // An absent key stays nullopt, which the defaulted operator== treats as different from an
    // explicit false.
    v.isUploadImage = optional<bool>(j, "is_upload_image");
}

void to_json(Json& j, const DeviceModelConfig& v) {
    put(j, "blur", v.blur);
    put(j, "detection", v.detection);
    put(j, "face_quality", v.faceQuality);
    put(j, "eye_closed", v.eyeClosed);
    // Written through the float's shortest decimal form: 0.3f is written as 0.3, not 0.30000001192092896.
    char buf[32];
    // The 32 chars are more than any shortest float text needs, so the conversion has room;
    // to_chars writes no terminator, so the string is built only up to r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v.brightness);
    put(j, "brightness", std::strtod(std::string(buf, r.ptr).c_str(), nullptr));
}
void from_json(const Json& j, DeviceModelConfig& v) {
    v.blur = required<bool>(j, "blur");
    v.detection = required<bool>(j, "detection");
    v.faceQuality = required<bool>(j, "face_quality");
    v.eyeClosed = required<bool>(j, "eye_closed");
    v.brightness = required<float>(j, "brightness");
}

void to_json(Json& j, const SDKSessionResponse& v) {
    put(j, "code", v.code);
    put(j, "message", v.message);
    put(j, "action", v.action);
    put(j, "session-id", v.sessionId);
    put(j, "sdk_config", v.sdkConfig);
    put(j, "on_device_model_config", v.deviceModelConfig);
    put(j, "public_key", v.publicKey);
    put(j, "expires_at", v.expiresAt);
}
// code and message are required here, unlike in TVXErrorResponse where both are optional, so an
// error body without them fails to decode as a session answer.
void from_json(const Json& j, SDKSessionResponse& v) {
    v.code = required<std::string>(j, "code");
    v.message = required<std::string>(j, "message");
    v.action = optional<std::string>(j, "action");
    v.sessionId = required<std::string>(j, "session-id");
    v.sdkConfig = required<SDKConfig>(j, "sdk_config");
    v.deviceModelConfig = optional<DeviceModelConfig>(j, "on_device_model_config");
    v.publicKey = optional<std::string>(j, "public_key");
    // Read as a double and stored as it is; nothing here converts it or checks its unit.
    v.expiresAt = required<double>(j, "expires_at");
}

}  // namespace tvx
