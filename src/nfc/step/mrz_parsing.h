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
    // The candidates shaped like zone lines, in the order given, spaces removed and upper-cased
    // (ASCII letters only): about 30, 36 or 44 characters (see MRZRepair::isZoneLineLength), all
    // of them A-Z, 0-9 or "<", with at least one "<" or digit.
    static std::vector<std::string> selectMRZLines(const std::vector<std::string>& candidates);
    // One candidate as selectMRZLines takes it; none when it is not shaped like a zone line.
    static std::optional<std::string> selectMRZLine(const std::string& candidate);
    // Spaces removed and recognition's confusions mended (see MRZRepair), then TD3 for a first line
    // beginning "P", TD1 for one beginning "ID". `rawMRZLines` holds the mended lines.
    // `guessFromCheckDigits` as MRZRepair::repairZone takes it.
    static std::optional<MRZResult> parseMRZLines(const std::vector<std::string>& lines, bool guessFromCheckDigits = true);
    static std::optional<MRZResult> parseTD3(const std::vector<std::string>& lines);
    // A card's checks: its number, its dates and the composite digit, and "fullDocumentNumber":
    // whether the number the chip key is made from (the last nine of the twelve characters before
    // line 1's first filler) is the document number field, as on the Vietnamese card, and the
    // twelve are digits, whatever the country code reads.
    static std::optional<MRZResult> parseTD1(const std::vector<std::string>& lines);
    // "yyMMdd"; expiry years are 20yy, birth years 20yy unless that date is still to come, then
    // 19yy. None for a text that is not six digits or a month or day outside the calendar.
    static std::optional<TVXDate> parseMRZDate(std::string_view text, bool isExpiry);
    // The check character against the ICAO weighting of `text` (weights 7, 3, 1; digits by value,
    // A-Z and a-z by ASCII code − 55, other letters −55, anything else 0).
    static bool validateCheckDigit(std::string_view checkCharacter, std::string_view text);
    // Whether every check recorded in the zone's `checkDigits` holds.
    static bool checkDigitsHold(const MRZResult& result);
};

}  // namespace tvx
