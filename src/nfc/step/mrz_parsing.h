#pragma once
// Reading an ICAO Doc 9303 machine-readable zone from recognised text lines: which lines look like
// zone lines, the passport (TD3) and identity-card (TD1) layouts, the zone's dates and its check
// digits. Plain logic on strings; positions are code points of the normalised lines, and a field
// that runs past the end of its line is cut there.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mrz_result.h"

namespace tvx {

struct MRZParsing {
    // The candidates that look like zone lines, in the order given: upper-cased (ASCII letters
    // only), holding "<" and longer than 20 code points.
    static std::vector<std::string> selectMRZLines(const std::vector<std::string>& candidates);
    // Spaces removed, then TD3 for a first line beginning "P", TD1 for one beginning "ID".
    static std::optional<MRZResult> parseMRZLines(const std::vector<std::string>& lines);
    static std::optional<MRZResult> parseTD3(const std::vector<std::string>& lines);
    static std::optional<MRZResult> parseTD1(const std::vector<std::string>& lines);
    // "yyMMdd"; expiry years are 20yy, birth years above 30 are 19yy. None for a text that is not
    // six digits or a month or day outside the calendar.
    static std::optional<TVXDate> parseMRZDate(std::string_view text, bool isExpiry);
    // The check character against the ICAO weighting of `text` (weights 7, 3, 1; digits by value,
    // A-Z and a-z by ASCII code − 55, other letters −55, anything else 0).
    static bool validateCheckDigit(std::string_view checkCharacter, std::string_view text);
};

}  // namespace tvx
