#pragma once
// When a recognised zone is sure enough to be taken. A zone counts as read only when every check
// digit it carries holds; even then, a few confusions slip past the 7-3-1 weighting (G and 6, Q and
// G differ by 10; two neighbouring digits at the weights 7 and 3 each read one lower change the
// sum by -10), so a zone is taken only when another read among the last few frames gave the same
// chip key, or when the last few frames, none of them read whole, read it alike in pairs: each
// field of the key whole, every other character on its own (see offer). Two frames that each read
// a zone whole with different keys show such a confusion at work: neither key is taken while the
// other is among the last keys read. A zone from which no key can be derived is handed on at
// once, for its owner to say so.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/mrz_result.h"
#include "platform/vision/text_recognition.h"

namespace tvx {

class MRZReadConfirmation {
public:
    // Frames a confirming read may be apart: the key of one of the two frames before counts.
    static constexpr std::size_t kWindowFrames = 3;
    // How likely a character read by one frame is next to the one two others agree on, in the
    // zone composed from them.
    static constexpr double kOutvotedRatio = 0.5;
    // Keys read whole that may not differ from the one to take: the last two frames that read one.
    static constexpr std::size_t kRivalReads = 2;

    using Lines = std::vector<std::vector<platform::VNRecognizedText>>;

    // One recognised frame and the zone parsed from it (none when nothing parsed), with the
    // candidates of its lines shaped like zone lines (best first, as MRZReadingChoice::zoneLines
    // gives them). Returns the zone to take, if any; the reads before a taken zone are forgotten.
    //
    // A zone is taken when its check digits hold, one of the frames before gave its key, and
    // neither of the last two frames that read a zone whole (kRivalReads) gave another. Else
    // the frames of the window whose lines have the same lengths as this one's compose a zone:
    // each character is the one two of them read alike; the document number, the birth date and
    // the expiry date (where the parser reads them in lines of the kind so composed, whatever
    // their lengths) are each taken whole with their check digit from two frames that read that
    // field alike. Every alternative a frame gives for a cell, and a character a frame read where
    // two others agree on another, go with the composed zone as its alternatives; it is taken only
    // when MRZReadingChoice::choose gives it with every check digit holding, and when its document
    // number, birth date and expiry date, as its parse gives them, are each read so, with their
    // check digits holding, by at least two of the frames on their own. So a key is never pieced
    // together from characters or alternatives of several frames: when the field two frames agree
    // on fails its check digit, a reading only one frame gave or offered does not stand in for
    // it, and nothing is taken. The choice confirms the composed zone but mends nothing in it, and
    // a composed zone whose key another of the last two zones read whole does not have is not
    // taken either.
    std::optional<MRZResult> offer(const std::optional<MRZResult>& zone, const Lines& lines = {});
    // Forgets every read (a new scan).
    void reset() {
        recent_.clear();
        lastKeys_.clear();
    }

private:
    struct Read {
        std::optional<std::string> key;
        Lines lines;
    };
    void remember(Read read);
    std::optional<MRZResult> composed(const Lines& lines) const;
    bool rivalled(const std::string& key) const;
    std::deque<Read> recent_;
    // The keys of the last frames that read a zone whole, every check digit holding, newest last.
    std::deque<std::string> lastKeys_;
};

}  // namespace tvx
