#pragma once
// Fonts resolved through fontconfig: a font exists when an installed or registered face carries the
// requested name (PostScript name, full name or family name). Registration from a file adds the
// file's faces to the process's font set.

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace tvx::platform {

class UIFont {
public:
    // The standard weights, as their numeric values.
    struct Weight {
        double value = 0;
        bool operator==(const Weight&) const = default;
        static constexpr double ultraLight = -0.8, thin = -0.6, light = -0.4, regular = 0, medium = 0.23,
                                semibold = 0.3, bold = 0.4, heavy = 0.56, black = 0.62;
    };

    // A font of that name at the size, when a face of that name exists.
    static std::optional<UIFont> named(const std::string& name, CGFloat size);
    static UIFont systemFont(CGFloat size, double weight = Weight::regular);
    static UIFont boldSystemFont(CGFloat size) { return systemFont(size, Weight::bold); }

    const std::string& fontName() const { return name_; }   // PostScript name of the face
    const std::string& familyName() const { return family_; }
    const std::string& file() const { return file_; }
    CGFloat pointSize() const { return size_; }
    double weight() const { return weight_; }
    bool isSystemFont() const { return system_; }
    // The same face at another size.
    UIFont withSize(CGFloat size) const {
        UIFont f = *this;
        f.size_ = size;
        return f;
    }
    // Height of one line of text, as laid out.
    CGFloat lineHeight() const;
    // Width of a text on one line in this font, as laid out and drawn.
    CGFloat measureWidth(const std::string& text) const;

    bool operator==(const UIFont& o) const {
        return name_ == o.name_ && size_ == o.size_ && weight_ == o.weight_ && system_ == o.system_;
    }

private:
    std::string name_, family_, file_;
    CGFloat size_ = 0;
    double weight_ = 0;
    bool system_ = false;
};

// The process's font manager.
class FontManager {
public:
    // Registers every face of a font file; false when the file cannot be read as a font or its
    // faces are registered already.
    static bool registerFontFile(const std::string& path);
    // Names (PostScript) of the faces in a file, without registering it.
    static std::vector<std::string> faceNames(const std::string& path);
};

}  // namespace tvx::platform
