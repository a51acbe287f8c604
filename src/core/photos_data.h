#pragma once
// Where the pictures of a finished session are: saved files, and the chip's face as Base64 text.

#include <optional>
#include <string>

#include "platform/json/json.h"

namespace tvx {

struct PhotosData {
    std::optional<std::string> backImage;
    std::optional<std::string> frontImage;
    std::optional<std::string> profileImage;
    std::optional<std::string> selfieFilePath;
    std::optional<std::string> videoFilePath;

    PhotosData() = default;
    // Field order: back before front.
    PhotosData(std::optional<std::string> backImage, std::optional<std::string> frontImage,
               std::optional<std::string> profileImage, std::optional<std::string> selfieFilePath,
               std::optional<std::string> videoFilePath)
        : backImage(std::move(backImage)),
          frontImage(std::move(frontImage)),
          profileImage(std::move(profileImage)),
          selfieFilePath(std::move(selfieFilePath)),
          videoFilePath(std::move(videoFilePath)) {}

    // An empty text counts as present.
    bool hasAnyPhoto() const { return photoCount() > 0; }
    int photoCount() const {
        return int(backImage.has_value()) + int(frontImage.has_value()) + int(profileImage.has_value()) +
               int(selfieFilePath.has_value()) + int(videoFilePath.has_value());
    }

    friend bool operator==(const PhotosData&, const PhotosData&) = default;
};

void to_json(Json& j, const PhotosData& p);
void from_json(const Json& j, PhotosData& p);

}  // namespace tvx
