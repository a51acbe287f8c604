#pragma once
// Mending what text recognition typically gets wrong in a machine-readable zone, using what the
// zone's layout fixes: which positions hold only digits (dates, check digits, the Vietnamese card's
// numbers), which only letters (codes and names), how a passport or card line begins, and the check
// digit of an alphanumeric document number. Lines are ASCII, spaces already removed; anything
// outside the zone's alphabet is left for the check digits to refuse.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

struct MRZRepair {
    // The digit a letter is commonly misread for (O, Q, D, U → 0; I, L, T → 1; Z → 2; A → 4; S → 5;
    // G → 6; B → 8); any other character unchanged.
    static char asDigit(char c);
    // The letter a digit is commonly misread for (0 → O, 1 → I, 2 → Z, 4 → A, 5 → S, 6 → G,
    // 8 → B); any other character unchanged.
    static char asLetter(char c);

    // Whether a line of this many characters can be a zone line: no shorter than a cut line may be
    // (21), no longer than the longest (44) with the few characters recognition adds in runs of
    // fillers (8).
    static bool isZoneLineLength(std::size_t length);

    // The zone with its first line's document code mended when the lines have the shape of a
    // passport (two lines, the first of 40 to 46) or a card (a first line of 28 to 32) and the
    // first line begins with a misread of "P" or "ID" (two lines of exactly 44 begin with "P",
    // whatever was read); then every position mended to the kind of
    // character its layout fixes. Fillers that recognition miscounted in the personal number's
    // filler run of a passport's second line that ends in its composite digit are made up there.
    // Zones of no known kind come back unchanged. Without `guessFromCheckDigits`, only the kinds
    // are mended: no character is swapped or line realigned to make a check digit hold (for a
    // recognizer that says itself which characters it is unsure of); what follows the given
    // names' end is then read as fillers, as nothing else may stand there.
    static std::vector<std::string> repairZone(std::vector<std::string> lines, bool guessFromCheckDigits = true);

    // A name field whose end is a run of three or more of K, S, E, C or X (with any fillers among
    // and after them) has that end read as fillers.
    static std::string fillerRunsToFillers(std::string field);

    // `number` (fillers included) as it is when `check` holds for it; otherwise the one variant,
    // with one character swapped for what it may have been, for which it holds: in a number mostly
    // of digits a letter O, Q, D, U, I, L, T, Z, S, G or B for its digit, in one mostly of letters
    // a digit 0, 1, 2, 5, 6 or 8 for one of its letters. None when no variant holds or several do. The passport's personal number is mended the same
    // way against its own digit.
    static std::optional<std::string> repairDocumentNumber(std::string_view number, char check);
};

}  // namespace tvx
