#pragma once
// The data of a document's machine-readable zone and the key that opens its chip.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/error.h"

namespace tvx {

struct TVXOCRResponse;

// A calendar instant; the MRZ dates are midnight UTC of their day.
using TVXDate = std::chrono::system_clock::time_point;

struct MRZResult {
    class MRZKeyError : public Error {
    public:
        enum class Case { invalidMRZFormat, keyGenerationFailed, invalidKeyLength, invalidInput };
        explicit MRZKeyError(Case c);
        static MRZKeyError invalidMRZFormat() { return MRZKeyError(Case::invalidMRZFormat); }
        static MRZKeyError keyGenerationFailed() { return MRZKeyError(Case::keyGenerationFailed); }
        static MRZKeyError invalidKeyLength() { return MRZKeyError(Case::invalidKeyLength); }
        static MRZKeyError invalidInput() { return MRZKeyError(Case::invalidInput); }
        Case kind() const { return case_; }
        friend bool operator==(const MRZKeyError& a, const MRZKeyError& b) { return a.case_ == b.case_; }

    private:
        Case case_;
    };

    std::string documentType;
    std::string countryCode;
    std::string surnames;
    std::string givenNames;
    std::string documentNumber;
    std::string nationality;
    std::optional<TVXDate> dateOfBirth;
    std::string sex;
    std::optional<TVXDate> expiryDate;
    std::optional<std::string> personalNumber;
    std::map<std::string, bool> checkDigits;
    std::optional<std::vector<std::string>> rawMRZLines;

    // Built from the recognition answer; none when "ID", "Name", "Date of birth", "Expired Date",
    // "Sex" or "Nationality" is missing.
    static std::optional<MRZResult> from(const TVXOCRResponse& response);

    // The 24-character key, or invalidInput when a date is missing, or invalidKeyLength.
    Result<std::string, MRZKeyError> generateMRZKey() const;
    std::string generateMRZKeyOrThrow() const;

    friend bool operator==(const MRZResult&, const MRZResult&) = default;
};

// Document part, birth part and expiry part, each with its check digit.
Result<std::string, MRZResult::MRZKeyError> buildMRZKey(std::string_view documentNumber, TVXDate dateOfBirth,
                                                         TVXDate expiryDate);
// The ICAO 9303 check digit (weights 7, 3, 1); 0 for a text holding any character outside
// digits, capital letters, "<" and the blank.
int mrzCheckDigit(std::string_view text);

// "dd/MM/yyyy" in UTC; none when the text is not such a date.
std::optional<TVXDate> parseMRZSourceDate(std::string_view text);
// "yyMMdd" in UTC.
std::string formatMRZDate(TVXDate date);

}  // namespace tvx
