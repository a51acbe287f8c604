/*
 * Maps the five picture locations to and from JSON. The three images use snake_case keys while the
 * two file paths keep camelCase, and reading overwrites every field.
 */
#include "core/photos_data.h"

namespace tvx {

void to_json(Json& j, const PhotosData& p) {
    j = Json::object();
    json::put(j, "back_image", p.backImage);
    json::put(j, "front_image", p.frontImage);
    json::put(j, "profile_image", p.profileImage);
    json::put(j, "selfieFilePath", p.selfieFilePath);
    json::put(j, "videoFilePath", p.videoFilePath);
}

// Keys must match to_json exactly for a written record to read back the same.
void from_json(const Json& j, PhotosData& p) {
    p.backImage = json::optional<std::string>(j, "back_image");
    p.frontImage = json::optional<std::string>(j, "front_image");
    p.profileImage = json::optional<std::string>(j, "profile_image");
    p.selfieFilePath = json::optional<std::string>(j, "selfieFilePath");
    p.videoFilePath = json::optional<std::string>(j, "videoFilePath");
}

}  // namespace tvx
