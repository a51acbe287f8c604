/*
 * Maps the shared enums to their unit points, display names, language codes and parsed forms, and
 * holds the process-wide current language. The current language is one atomic value read and
 * written with relaxed ordering, so any thread may change or read it. Parsers return none for any
 * input they do not recognise.
 */
#include "core/enums.h"

#include <atomic>
#include <cctype>

#include "core/localization.h"

namespace tvx {

// Unit coordinates grow rightward and downward: topLeft is (0, 0), bottom is (0.5, 1) and right is
// (1, 0.5).
TVXUnitPoint point(TVXGradientDirection direction) {
    switch (direction) {
        case TVXGradientDirection::left: return {0.0, 0.5};
        case TVXGradientDirection::topLeft: return {0.0, 0.0};
        case TVXGradientDirection::top: return {0.5, 0.0};
        case TVXGradientDirection::topRight: return {1.0, 0.0};
        case TVXGradientDirection::right: return {1.0, 0.5};
        case TVXGradientDirection::bottomRight: return {1.0, 1.0};
        case TVXGradientDirection::bottom: return {0.5, 1.0};
        case TVXGradientDirection::bottomLeft: return {0.0, 1.0};
    }
    return {};
}

namespace ekyc_language {

const std::vector<EKYCLanguage>& allCases() {
    static const std::vector<EKYCLanguage> cases{EKYCLanguage::english, EKYCLanguage::vietnamese,
                                                 EKYCLanguage::filipino, EKYCLanguage::indonesian};
    return cases;
}

std::string displayName(EKYCLanguage language) {
    switch (language) {
        case EKYCLanguage::english: return "English";
        case EKYCLanguage::vietnamese: return "Tiếng Việt";
        case EKYCLanguage::filipino: return "FILIPINO";
        case EKYCLanguage::indonesian: return "INDONESIA";
    }
    return "English";
}

std::string folderCode(EKYCLanguage language) {
    switch (language) {
        case EKYCLanguage::english: return "en";
        case EKYCLanguage::vietnamese: return "vi";
        case EKYCLanguage::filipino: return "fil";
        case EKYCLanguage::indonesian: return "id";
    }
    return "en";
}

std::string serviceCode(EKYCLanguage language) {
    // Only Indonesian differs from its folder code, giving "idn" instead of "id"; every other
    // language returns its folder code unchanged.
    return language == EKYCLanguage::indonesian ? "idn" : folderCode(language);
}

}  // namespace ekyc_language

namespace {
// The value starts as English and is shared by the whole process; relaxed ordering makes the value
// itself atomic but orders no other memory.
std::atomic<EKYCLanguage>& languageStorage() {
    static std::atomic<EKYCLanguage> language{EKYCLanguage::english};
    return language;
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

EKYCLanguage currentLanguage() { return languageStorage().load(std::memory_order_relaxed); }
void setCurrentLanguage(EKYCLanguage language) { languageStorage().store(language, std::memory_order_relaxed); }

std::optional<TVXDocumentSide> TVXDocumentSide::fromRawValue(int raw) {
    if (raw == 0) return TVXDocumentSide(front);
    if (raw == 1) return TVXDocumentSide(back);
    return std::nullopt;
}

// Matching ignores letter case, so "Front" and "BACK" are accepted while " front" with a leading
// space is not.
std::optional<TVXDocumentSide> TVXDocumentSide::from(std::string_view id) {
    std::string lower = lowercased(id);
    if (lower == "front") return TVXDocumentSide(front);
    if (lower == "back") return TVXDocumentSide(back);
    return std::nullopt;
}

const std::vector<TVXDocumentSide>& TVXDocumentSide::allSides() {
    static const std::vector<TVXDocumentSide> sides{front, back};
    return sides;
}

std::string TVXDocumentSide::title() const { return localizedString(value_ == front ? "text_front" : "text_back"); }

std::optional<TVXCameraType> makeTVXCameraType(int raw) {
    if (raw == 0) return TVXCameraType::front;
    if (raw == 1) return TVXCameraType::back;
    return std::nullopt;
}

// Surrounding ASCII white space is trimmed and the code is lowercased, so " PH\n" gives
// philippines and "VNM" gives vietnam, while "id" or an empty text gives none.
std::optional<TVXAIModelGroup> makeTVXAIModelGroup(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    std::string code = lowercased(text.substr(begin, end - begin));
    if (code == "vn" || code == "vnm" || code == "vi" || code == "vietnam") return TVXAIModelGroup::vietnam;
    if (code == "ph" || code == "phl" || code == "fil" || code == "philippines") return TVXAIModelGroup::philippines;
    return std::nullopt;
}

}  // namespace tvx
