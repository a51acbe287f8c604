#pragma once
// The texts under the media of a result screen: the verification verdicts (each with a status
// colour) and the one data section taken from the answer of the step that ran. Pure reads of the
// session result; they change nothing.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/flow_step_interfaces.h"
#include "platform/ui/geometry.h"

namespace tvx {

class EKYCEntity;

// A row of the public getters: (title, value).
using TVXResultRow = std::pair<std::string, std::string>;

// The colour of a verification row's value.
enum class TVXResultStatusColor { normal, success, failure };
// normal: the host's textPrimaryColor when it gives one, else the label colour.
platform::UIColor color(TVXResultStatusColor status);

struct TVXResultVerificationRow {
    std::string title;
    std::string value;
    TVXResultStatusColor status = TVXResultStatusColor::normal;
    friend bool operator==(const TVXResultVerificationRow&, const TVXResultVerificationRow&) = default;
};

struct TVXResultDataSection {
    std::string title;
    std::vector<TVXResultRow> rows;
};

// The rows of the liveness answer; present texts are shown even when empty.
std::vector<TVXResultRow> livenessDataRows(const std::shared_ptr<EKYCEntity>& model);
// The rows of the chip-check answer; empty texts are left out.
std::vector<TVXResultRow> nfcDataRows(const std::shared_ptr<EKYCEntity>& model);
// The recognised fields: the chip-verified list when the chip check returned one (even empty),
// else the document answer's lists joined.
std::vector<TVXResultRow> ocrDataRows(const std::shared_ptr<EKYCEntity>& model);

// The same rules for any result screen, over its own model.
inline std::vector<TVXResultRow> livenessDataRows(const TVXResultViewProtocol& screen) {
    return livenessDataRows(screen.model);
}
inline std::vector<TVXResultRow> nfcDataRows(const TVXResultViewProtocol& screen) { return nfcDataRows(screen.model); }
inline std::vector<TVXResultRow> ocrDataRows(const TVXResultViewProtocol& screen) { return ocrDataRows(screen.model); }

// Liveness, face match and similarity verdicts, or the single "Status" row.
std::vector<TVXResultVerificationRow> buildVerificationRows(const std::shared_ptr<EKYCEntity>& model);
// The document section, else the liveness answer's, else the chip check's.
std::optional<TVXResultDataSection> buildDataSection(const std::shared_ptr<EKYCEntity>& model);

// A similarity text as a number: the whole text must be a finite decimal number (no blanks, no
// trailing characters), read the same whatever the process locale.
std::optional<double> parseSimilarity(const std::string& text);
// "%.2f%%" of the score as stored (0.9 gives "0.90%").
std::string formatSimilarity(double score);

}  // namespace tvx
