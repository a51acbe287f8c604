// The read sequence of one chip: application selection, Basic Access Control, the data
// groups, active and chip authentication, the security object; and the chunked reading of one
// elementary file.

#include <algorithm>
#include <iostream>
#include <sstream>

#include "nfc/chip/bac.h"
#include "nfc/chip/protocol_errors.h"
#include "nfc/lds/face_image.h"
#include "nfc/reader/passport_reader.h"
#include "platform/dispatch/queues.h"

namespace tvx {

using Step = TVXCoreNFCPassportReader::ReadingStep;
using SK = Step::Kind;
using P = PassportError::Case;
using VE = TVXCoreNFCSODVerifier::VerificationError;

namespace {

// Wraps a reader error as an ErrorPtr so it can travel through generic Result failures. failRead
// recovers it by a dynamic cast.
ErrorPtr passportError(PassportError error) { return std::make_shared<const PassportError>(std::move(error)); }

// A chip error the reader has no case of its own for, carried as the reader's error.
PassportError chipError(TVXCoreNFCError::Case kind, std::string reason) {
    // Carried inside unknownError, so errorMessage shows "NFC read failed" for it.
    return PassportError::unknownError(
        std::make_shared<const TVXCoreNFCError>(TVXCoreNFCError::withReason(kind, std::move(reason))));
}

// Platform reader errors and error objects count as transport failures. authenticate passes them
// on unchanged rather than reporting authenticationFailed.
bool isTransportError(const ErrorPtr& error) {
    return std::dynamic_pointer_cast<const platform::NFCReaderError>(error) ||
           std::dynamic_pointer_cast<const platform::ErrorObject>(error);
}

// For example, {1, 2} gives "[1, 2]", and an empty list gives "[]".
std::string numberList(const std::vector<int>& numbers) {
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < numbers.size(); ++i) out << (i ? ", " : "") << numbers[i];
    out << "]";
    return out.str();
}

// These groups are counted in the sheet's progress, in this order; DG1 and DG2 are the required
// ones.
const std::vector<int>& mainList() {
    static const std::vector<int> list{1, 2, 13, 14, 15};
    return list;
}
// These groups are read after the main list, with no progress step of their own.
const std::vector<int>& additionalList() {
    static const std::vector<int> list{7, 11, 12};
    return list;
}

// Chunk tuning for READ BINARY: start at 160 bytes and grow by 16 after each full answer, up to
// 224. When an answer comes back short, the chunk drops no lower than 32. A file allows at most 8
// wrong-length (6C) answers in a row.
constexpr std::size_t firstChunk = 160;
constexpr std::size_t chunkGrowth = 16;
constexpr std::size_t largestChunk = 224;
constexpr std::size_t smallestChunk = 32;
constexpr int maximumWrongLengthRetries = 8;
// READ BINARY with an offset in P1-P2 reaches 32 767; beyond that the odd instruction with an
// offset data object is used.
constexpr std::size_t largestEvenOffset = 0x7FFF;

}  // namespace

// The state of one file's read. accumulated holds the header bytes and then the body. offset is
// the file position of the next byte, and remaining is the number of body bytes still owed.
// commands counts sends against maximumCommands, and requested is the length asked for in the last
// command.
struct TVXCoreNFCPassportReader::ReadState {
    Bytes accumulated;
    std::size_t length = 0;  // of the body, from the header
    std::size_t offset = 0;
    std::size_t remaining = 0;
    std::size_t chunk = firstChunk;
    int retries = 0;
    std::size_t commands = 0;
    std::size_t maximumCommands = 0;
    std::size_t requested = 0;
    std::function<void(Result<std::optional<Bytes>>)> completion;
};

// Any suite other than 3DES gives 223. 3DES, or no channel yet (before Basic Access Control),
// gives 224.
std::size_t TVXCoreNFCPassportReader::maximumChunk() const {
    auto sm = secureMessaging();
    if (sm && sm->cryptoSuite != CryptoSuite::tripledes) return 223;
    return largestChunk;
}

// Every command of the read passes through here. Before Basic Access Control there is no channel,
// so the stored-failure check is skipped. Under a channel, once a secure-messaging failure is
// stored, every command fails at once with that first error and never reaches the chip.
void TVXCoreNFCPassportReader::send(const Tag& tag, const platform::Apdu& apdu,
                                    std::function<void(Result<platform::ApduResponse>)> completion) {
    using R = Result<platform::ApduResponse>;
    std::weak_ptr<TVXCoreNFCPassportReader> weak = weak_from_this();
    const auto sm = secureMessaging();
    if (sm) {
        // A broken secure-messaging channel stays broken: nothing more goes to the chip.
        ErrorPtr broken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            broken = secureMessagingFailure_;
        }
        if (broken) return completion(R::failure(broken));
    }
    // The callback keeps the channel that was current at sending time, so the status checks below
    // apply only to commands sent under secure messaging.
    sendCommand(tag, sm, apdu, [weak, sm, completion = std::move(completion)](R r) {
        auto self = weak.lock();
        if (!self) return;
        bool pending = false;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            pending = self->chipAuthenticationPending_;
        }
        // 69 87 and 69 88 (secure-messaging data objects missing or incorrect): the chip has
        // dropped the channel. Right after chip authentication this means the new keys do not hold.
        if (sm && r.ok() && r.value().sw1 == 0x69 && (r.value().sw2 == 0x87 || r.value().sw2 == 0x88)) {
            using C = SecureMessagingError::Case;
            // While chip authentication is pending, either status counts as a MAC failure.
            // Otherwise 69 88 is a MAC failure and 69 87 means missing fields; for example, 69 87
            // with nothing pending gives missingMandatoryFields.
            const C kind = pending || r.value().sw2 == 0x88 ? C::macVerificationFailed : C::missingMandatoryFields;
            r = R::failure(std::make_shared<const SecureMessagingError>(kind));
        }
        // Only secure-messaging errors are stored, and only the first one. Transport errors and
        // plain status words do not block later commands.
        if (sm && !r.ok() && std::dynamic_pointer_cast<const SecureMessagingError>(r.error())) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            if (!self->secureMessagingFailure_) self->secureMessagingFailure_ = r.error();
        }
        completion(std::move(r));
    });
}

// ---- the sequence ----

void TVXCoreNFCPassportReader::readPassport(const Tag& tag) {
    {
        // From here each stage runs in the callback of the one before it, and any stage's failure
        // goes straight to failRead.
        std::lock_guard<std::mutex> lock(mutex_);
        currentTag_ = tag;
    }
    updateStep(Step::of(SK::connecting));
    std::weak_ptr<TVXCoreNFCPassportReader> weak = weak_from_this();
    selectApplication(tag, [weak, tag](VoidResult<> selected) {
        auto self = weak.lock();
        if (!self) return;
        if (!selected.ok()) return self->failRead(selected.error());
        self->updateStep(Step::of(SK::authenticating));
        self->authenticate(tag, [weak, tag](VoidResult<> authenticated) {
            auto self = weak.lock();
            if (!self) return;
            if (!authenticated.ok()) return self->failRead(authenticated.error());
            self->readDataGroups(tag, [weak, tag](Result<FileMap> files) {
                auto self = weak.lock();
                if (!self) return;
                if (!files.ok()) return self->failRead(files.error());
                self->runAuthentications(tag, std::move(files).value());
            });
        });
    });
}

// The order is active authentication when DG15 was read, then chip authentication when DG14 was
// read, then the security object. The results of the first two land in shared optionals that the
// later closures read, and a failure in either of them does not stop the read.
void TVXCoreNFCPassportReader::runAuthentications(const Tag& tag, FileMap files) {
    std::weak_ptr<TVXCoreNFCPassportReader> weak = weak_from_this();
    auto shared = std::make_shared<FileMap>(std::move(files));
    auto activeAuth = std::make_shared<std::optional<ActiveAuthResult>>();
    auto chipAuth = std::make_shared<std::optional<ChipAuthResult>>();

    // Security object, then the result.
    auto verifyAndFinish = [weak, tag, shared, activeAuth, chipAuth]() {
        auto self = weak.lock();
        if (!self) return;
        self->updateStep(Step::of(SK::readingSOD));
        self->verifySecurityObject(tag, *shared, [weak, shared, activeAuth, chipAuth](Result<SecurityObjectResult> sod) {
            auto self = weak.lock();
            if (!self) return;
            if (!sod.ok()) return self->failRead(sod.error());
            {
                // The security object was read under the new session keys: chip authentication
                // has now proved itself.
                std::lock_guard<std::mutex> lock(self->mutex_);
                // Chip authentication counts as successful only here, once the security object
                // read under the new keys has passed send's checks. The pending flag is cleared
                // whether or not chip authentication ran.
                if (self->chipAuthenticationPending_ && chipAuth->has_value()) (*chipAuth)->isSuccessful = true;
                self->chipAuthenticationPending_ = false;
            }
            self->updateStep(Step::of(SK::verifying));
            auto data = assemblePassportData(*shared, sod.value(), *activeAuth, *chipAuth);
            // An assembly failure is wrapped so failRead keeps it as the reader's own error.
            if (!data.ok()) return self->failRead(passportError(data.error()));
            self->decodeFaceAndFinish(std::move(data).value());
        });
    };

    auto runChipAuth = [weak, tag, shared, chipAuth, verifyAndFinish]() {
        auto self = weak.lock();
        if (!self) return;
        auto dg14 = shared->find(14);
        if (dg14 == shared->end()) return verifyAndFinish();
        // The handler works with the channel that Basic Access Control set up.
        auto handler = std::make_shared<TVXCoreNFCChipAuthHandler>(tag, self->secureMessaging());
        const Bytes raw = dg14->second;
        // The handler captures itself through this callback, which keeps it alive until it
        // answers.
        handler->performChipAuthentication(raw, [weak, handler, raw, chipAuth, verifyAndFinish](Result<ChipAuthResult> r) {
            auto self = weak.lock();
            if (!self) return;
            if (r.ok() && r.value().isSuccessful) {
                ChipAuthResult result = r.value();
                result.isSuccessful = false;  // until a response under the new keys has verified
                *chipAuth = std::move(result);
                std::lock_guard<std::mutex> lock(self->mutex_);
                // From now on, send treats 69 87 as a MAC failure as well.
                self->chipAuthenticationPending_ = true;
            } else if (r.ok()) {
                // The chip refused our key: its static key and the protocol, not successful.
                *chipAuth = r.value();
            } else {
                *chipAuth = ChipAuthResult{raw, "dg14-raw", false};
            }
            verifyAndFinish();
        });
    };

    auto dg15 = shared->find(15);
    // Without DG15, active authentication is skipped and activeAuth stays empty.
    if (dg15 == shared->end()) return runChipAuth();
    auto handler = std::make_shared<TVXCoreNFCActiveAuthHandler>(tag, secureMessaging());
    // A failed active authentication leaves activeAuth empty and the read goes on. This callback
    // holds no reader itself; runChipAuth checks that the reader still exists.
    handler->performActiveAuthentication(dg15->second, [handler, activeAuth, runChipAuth](Result<ActiveAuthResult> r) {
        if (r.ok()) *activeAuth = r.value();
        runChipAuth();
    });
}

void TVXCoreNFCPassportReader::decodeFaceAndFinish(PassportData data) {
    // The face is decoded here, once per read and never on the main queue; the result model and
    // its export use this picture.
    std::weak_ptr<TVXCoreNFCPassportReader> weak = weak_from_this();
    auto passport = std::make_shared<PassportData>(std::move(data));
    platform::ConcurrentQueue::global().async([weak, passport] {
        // The field is set in both cases, from the decoded picture or from nullptr when the read
        // has no face, so it records that decoding was attempted.
        passport->decodedFaceImage = passport->faceImage ? chipImageFromData(*passport->faceImage) : nullptr;
        platform::MainQueue::shared().async([weak, passport] {
            auto self = weak.lock();
            if (!self) return;
            // The time limit is checked once more after decoding: a read whose timed tag has
            // expired by now ends as sessionTimeout instead of succeeding.
            if (self->timeIsUp()) return self->failRead(passportError(PassportError(P::sessionTimeout)));
            self->updateStep(Step::of(SK::completed));
            self->finish(ReadResult::success(std::move(*passport)), std::nullopt);
        });
    });
}

void TVXCoreNFCPassportReader::selectApplication(const Tag& tag, std::function<void(VoidResult<>)> completion) {
    const Bytes aid{0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
    // Selects the application by name (P1 04) with P2 0C, which asks for no answer data.
    send(tag, makeApdu(0xA4, 0x04, 0x0C, aid, 256), [completion = std::move(completion)](Result<platform::ApduResponse> r) {
        if (!r.ok()) return completion(VoidResult<>::failure(r.error()));
        const auto& response = r.value();
        // The two status bytes are joined into one value; for example, 6A 82 gives 0x6A82, which
        // maps to tagNotValid.
        const std::uint16_t sw = static_cast<std::uint16_t>(response.sw1 << 8 | response.sw2);
        switch (sw) {
            case 0x9000: return completion(VoidResult<>::success(Unit{}));
            case 0x6982:
            case 0x6985:
            case 0x6A81:
            case 0x6A82:
            case 0x6A86:
            case 0x6B00:
            case 0x6D00:
            case 0x6E00: return completion(VoidResult<>::failure(passportError(PassportError(P::tagNotValid))));
            default:
                // Any other status, error or not, fails as commandFailed carrying both bytes.
                return completion(VoidResult<>::failure(passportError(PassportError::commandFailed(response.sw1, response.sw2))));
        }
    });
}

void TVXCoreNFCPassportReader::authenticate(const Tag& tag, std::function<void(VoidResult<>)> completion) {
    std::weak_ptr<TVXCoreNFCPassportReader> weak = weak_from_this();
    auto handler = std::make_shared<TVXCoreNFCBACHandler>(tag);
    // The handler captures itself through this callback, which keeps it alive until it answers.
    handler->performBAC(mrzKey_, [weak, handler, completion = std::move(completion)](Result<TVXCoreNFCBACHandler::SessionKeys> r) {
        auto self = weak.lock();
        if (!self) return;
        if (!r.ok()) {
            // A lost connection or a time-out stays what it is; only the protocol's own failure
            // means the key did not open the chip.
            if (isTransportError(r.error())) return completion(VoidResult<>::failure(r.error()));
            return completion(VoidResult<>::failure(passportError(PassportError(P::authenticationFailed))));
        }
        const auto& keys = r.value();
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            // On success the session keys and send counter become a 3DES channel, and send wraps
            // every later command in it.
            self->secureMessaging_ =
                std::make_shared<TVXCoreNFCSecureMessaging>(keys.ksenc, keys.ksmac, keys.ssc, CryptoSuite::tripledes);
        }
        completion(VoidResult<>::success(Unit{}));
    });
}

// The walk through the group list: numbers is the full order, index is the next position, and
// files collects what was read.
struct TVXCoreNFCPassportReader::GroupWalk {
    std::vector<int> numbers;
    std::size_t index = 0;
    FileMap files;
    std::function<void(Result<FileMap>)> completion;
};

void TVXCoreNFCPassportReader::readDataGroups(const Tag& tag, std::function<void(Result<FileMap>)> completion) {
    auto walk = std::make_shared<GroupWalk>();
    // The order is 1, 2, 13, 14, 15, then 7, 11, 12.
    walk->numbers = mainList();
    walk->numbers.insert(walk->numbers.end(), additionalList().begin(), additionalList().end());
    walk->completion = std::move(completion);
    readNextGroup(tag, walk);
}

// Each group is read only after the previous one has answered, through the callback, so only one
// command is ever in flight.
void TVXCoreNFCPassportReader::readNextGroup(const Tag& tag, std::shared_ptr<GroupWalk> walk) {
    if (walk->index >= walk->numbers.size()) {
        auto done = std::move(walk->completion);
        return done(Result<FileMap>::success(std::move(walk->files)));
    }
    const int number = walk->numbers[walk->index];
    const std::size_t position = walk->index + 1;
    // Only the first five positions update the sheet. For example, DG15 at index 4 shows 5/5, and
    // DG7, DG11 and DG12 leave it at 5/5.
    if (position <= mainList().size()) {
        updateStep(Step::readingDataGroup(static_cast<int>(position), static_cast<int>(mainList().size())));
    }
    std::weak_ptr<TVXCoreNFCPassportReader> weak = weak_from_this();
    readFile(tag, fileIdentifier(number), [weak, tag, walk, number](Result<std::optional<Bytes>> r) {
        auto self = weak.lock();
        if (!self) return;
        // DG1 and DG2 are required; the others are read when they can be. A broken
        // secure-messaging channel ends the read whatever the group.
        const bool brokenChannel = !r.ok() && std::dynamic_pointer_cast<const SecureMessagingError>(r.error());
        // For DG1 or DG2, either an error status or a failure ends the read. Other groups with an
        // error status, or any non-secure-messaging failure, are simply left out of files.
        if (((number == 1 || number == 2) && (!r.ok() || !r.value())) || brokenChannel) {
            auto done = std::move(walk->completion);
            // An answer with no bytes becomes dataGroupNotFound(number); a failure is passed on as
            // it is.
            return done(Result<FileMap>::failure(r.ok() ? passportError(PassportError::dataGroupNotFound(number)) : r.error()));
        }
        if (r.ok() && r.value()) walk->files[number] = std::move(*r.value());
        ++walk->index;
        self->readNextGroup(tag, walk);
    });
}

// ---- file reading ----

void TVXCoreNFCPassportReader::readFile(const Tag& tag, std::uint16_t fileID,
                                        std::function<void(Result<std::optional<Bytes>>)> completion) {
    using R = Result<std::optional<Bytes>>;
    std::weak_ptr<TVXCoreNFCPassportReader> weak = weak_from_this();
    // The identifier is split high byte first; for example, DG2 gives 0x0102, sent as 01 02.
    const Bytes fid{static_cast<std::uint8_t>(fileID >> 8), static_cast<std::uint8_t>(fileID & 0xFF)};
    send(tag, makeApdu(0xA4, 0x02, 0x0C, fid, 256),
         [weak, tag, completion = std::move(completion)](Result<platform::ApduResponse> selected) mutable {
             auto self = weak.lock();
             if (!self) return;
             if (!selected.ok()) return completion(R::failure(selected.error()));
             // A refused selection yields no bytes rather than an error, so the caller decides
             // whether the file matters.
             if (!selected.value().isSuccess()) return completion(R::success(std::nullopt));
             self->readHeader(tag, std::move(completion));
         });
}

void TVXCoreNFCPassportReader::readHeader(const Tag& tag, std::function<void(Result<std::optional<Bytes>>)> completion) {
    using R = Result<std::optional<Bytes>>;
    std::weak_ptr<TVXCoreNFCPassportReader> weak = weak_from_this();
    // Reads the first four bytes at offset 0: the tag plus up to three length bytes.
    send(tag, makeApdu(0xB0, 0x00, 0x00, std::nullopt, 4),
         [weak, tag, completion = std::move(completion)](Result<platform::ApduResponse> r) mutable {
             auto self = weak.lock();
             if (!self) return;
             if (!r.ok()) return completion(R::failure(r.error()));
             const auto& response = r.value();
             if (!response.isSuccess() || response.data.size() < 4) return completion(R::success(std::nullopt));
             // A length of three bytes or more announces a file beyond what a read takes (the
             // header holds two length bytes at most, 64 KB).
             if (response.data[1] >= 0x83 && response.data[1] <= 0x88) {
                 return completion(R::failure(passportError(PassportError(P::dataTooLarge))));
             }
             auto [length, lengthBytes] = parseBERLength(ByteView(response.data).subspan(1));
             const std::size_t header = 1 + lengthBytes;
             // For example, a header of 61 5B parses as length 91 with one length byte, giving a
             // header of 2. A length of zero, or an unparsable length, yields no bytes.
             if (lengthBytes == 0 || length < 1 || header > 4) return completion(R::success(std::nullopt));

             auto state = std::make_shared<ReadState>();
             // Only the header bytes are kept. Any body bytes in the four read here are fetched
             // again, because the read continues from offset header.
             state->accumulated.assign(response.data.begin(), response.data.begin() + static_cast<std::ptrdiff_t>(header));
             state->offset = header;
             state->length = length;
             state->remaining = length;
             state->chunk = firstChunk;
             // For example, length 4660 allows 4 × 145 = 580 commands, while length 90 allows
             // max(32, 8) = 32.
             state->maximumCommands = std::max<std::size_t>(32, 4 * (length / 32));
             state->completion = std::move(completion);
             self->readChunk(tag, state);
         });
}

void TVXCoreNFCPassportReader::readChunk(const Tag& tag, std::shared_ptr<ReadState> state) {
    using R = Result<std::optional<Bytes>>;
    auto giveUp = [state] {
        auto done = std::move(state->completion);
        done(R::success(std::nullopt));
    };
    if (state->commands == state->maximumCommands) {
        // The chip kept answering, but with too little to finish the file in the commands allowed.
        auto done = std::move(state->completion);
        const std::string reason = "chip answered too little (" + std::to_string(state->length - state->remaining) +
                                   " of " + std::to_string(state->length) + " bytes in " +
                                   std::to_string(state->commands) + " reads)";
        return done(R::failure(passportError(chipError(TVXCoreNFCError::Case::invalidResponse, reason))));
    }
    ++state->commands;

    // Past offset 0x7FFF the odd instruction is used, and the request is lowered by 3 to leave
    // room for the 53 wrapper.
    const bool odd = state->offset > largestEvenOffset;
    const std::size_t limit = maximumChunk() - (odd ? 3 : 0);
    // For example, with chunk 160, 90 bytes remaining and a limit of 224, the request is 90.
    state->requested = std::min({state->chunk, state->remaining, limit});

    platform::Apdu apdu;
    if (!odd) {
        apdu = makeApdu(0xB0, static_cast<std::uint8_t>(state->offset >> 8), static_cast<std::uint8_t>(state->offset & 0xFF),
                        std::nullopt, static_cast<int>(state->requested));
    } else {
        // ISO/IEC 7816-4: offset data object 54, answer wrapped in data object 53.
        Bytes offset;
        // The offset is written high byte first with no leading zeros; for example, 0x8000 gives
        // 80 00, so the data is 54 02 80 00.
        for (std::size_t v = state->offset; v > 0; v >>= 8) offset.insert(offset.begin(), static_cast<std::uint8_t>(v & 0xFF));
        Bytes data{0x54, static_cast<std::uint8_t>(offset.size())};
        data.insert(data.end(), offset.begin(), offset.end());
        // Le adds room for the 53 tag and its length: 2 bytes when the request is under 128,
        // otherwise 3.
        const int overhead = state->requested < 0x80 ? 2 : 3;
        apdu = makeApdu(0xB1, 0x00, 0x00, data, static_cast<int>(state->requested) + overhead);
    }

    std::weak_ptr<TVXCoreNFCPassportReader> weak = weak_from_this();
    send(tag, apdu, [weak, tag, state, odd, giveUp](Result<platform::ApduResponse> r) {
        auto self = weak.lock();
        if (!self) return;
        if (!r.ok()) {
            auto done = std::move(state->completion);
            return done(R::failure(r.error()));
        }
        const auto& response = r.value();
        const std::size_t limit = self->maximumChunk();
        // 62 82: the file ended before the expected length; the bytes that came are the file's.
        const bool endOfFile = response.sw1 == 0x62 && response.sw2 == 0x82 && !response.data.empty();
        if (response.isSuccess() || endOfFile) {
            Bytes data = response.data;
            if (odd) {
                auto [length, lengthBytes] = data.size() > 1 ? parseBERLength(ByteView(data).subspan(1))
                                                             : std::pair<std::size_t, std::size_t>{0, 0};
                // The answer must be exactly one 53 object whose length matches the rest of the
                // answer; anything else gives up with no bytes.
                if (data.empty() || data[0] != 0x53 || lengthBytes == 0 || 1 + lengthBytes + length != data.size()) {
                    return giveUp();
                }
                data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(1 + lengthBytes));
            }
            const std::size_t n = data.size();
            // An empty answer, or one longer than the bytes still owed, makes the file unreadable
            // rather than failing the read.
            if (n == 0) return giveUp();
            if (n > state->remaining) return giveUp();
            state->accumulated.insert(state->accumulated.end(), data.begin(), data.end());
            state->offset += n;
            state->remaining -= n;
            // A full answer grows the chunk by 16, capped at min(224, limit); a short answer sets
            // the chunk to what arrived, but not below 32. For example, 160 of 160 gives 176, and
            // 100 of 160 gives 100.
            state->chunk = n == state->requested ? std::min(state->chunk + chunkGrowth, std::min(largestChunk, limit))
                                                 : std::max(n, smallestChunk);
            // retries is reset after each good answer, so the limit of 8 counts only consecutive
            // 6C answers.
            state->retries = 0;
            if (state->remaining == 0) {
                auto done = std::move(state->completion);
                return done(R::success(std::move(state->accumulated)));
            }
            return self->readChunk(tag, state);
        }
        if (response.sw1 == 0x6C) {
            if (state->retries >= maximumWrongLengthRetries) return giveUp();
            ++state->retries;
            // The chip's suggested length is clamped to 32..224, and 00 stands for 224; for
            // example, 6C 10 gives 32.
            state->chunk = response.sw2 == 0 ? largestChunk : std::clamp<std::size_t>(response.sw2, smallestChunk, largestChunk);
            return self->readChunk(tag, state);
        }
        // Any other status ends the file with no bytes.
        giveUp();
    });
}

// ---- security object ----

void TVXCoreNFCPassportReader::verifySecurityObject(const Tag& tag, const FileMap& dataGroups,
                                                    std::function<void(Result<SecurityObjectResult>)> completion) {
    using R = Result<SecurityObjectResult>;
    // The callback keeps its own copy of the groups rather than relying on the caller's map.
    auto files = std::make_shared<FileMap>(dataGroups);
    readFile(tag, sodFileIdentifier, [files, completion = std::move(completion)](Result<std::optional<Bytes>> r) {
        if (!r.ok()) return completion(R::failure(r.error()));
        // A security object that could not be selected or read is reported as sodNotFound.
        if (!r.value()) return completion(R::failure(passportError(PassportError(P::sodNotFound))));
        const Bytes& bytes = *r.value();
        auto parsed = TVXCoreNFCSODVerifier::parseSOD(bytes);
        if (!parsed) return completion(R::failure(passportError(PassportError(P::invalidSOD))));
        auto outcome = TVXCoreNFCSODVerifier::verify(*parsed, *files);

        // Only hash mismatches of DG1 or DG2 count as critical; other kinds of failure on them do
        // not.
        std::vector<int> critical;
        for (const auto& [group, error] : outcome.failures) {
            if ((group == 1 || group == 2) && error == VE::hashMismatch) critical.push_back(group);
        }
        using Kind = TVXCoreNFCSODVerifier::VerificationOutcome::Kind;
        // An overall failure caused only by the signature is handled like a partial result.
        const bool signatureOnly = outcome.kind == Kind::failure && outcome.error == VE::invalidSignature;
        if (outcome.kind == Kind::partial || signatureOnly) {
            // A bad signature does not stop the read, but a changed DG1 or DG2 always does.
            if (!critical.empty()) {
                std::cout << "TVXCoreNFCPassportReader: critical SOD hash mismatch in DGs " << numberList(critical) << std::endl;
                return completion(R::failure(passportError(PassportError(P::sodVerificationFailed))));
            }
            if (outcome.kind == Kind::partial) {
                std::vector<int> failing;
                for (const auto& entry : outcome.failures) failing.push_back(entry.first);
                std::cout << "TVXCoreNFCPassportReader: partial SOD verification, continuing with DGs "
                          << numberList(failing) << std::endl;
            }
        } else if (outcome.kind == Kind::failure) {
            std::cout << "TVXCoreNFCPassportReader: SOD verification failure "
                      << TVXCoreNFCSODVerifier::description(outcome.error.value_or(VE::invalidSODStructure)) << std::endl;
            return completion(R::failure(passportError(PassportError(P::sodVerificationFailed))));
        }
        // The read goes on after full verification, after a partial one, or after a signature-only
        // failure, as long as no critical mismatch was found.
        completion(R::success(SecurityObjectResult{std::move(*parsed), bytes, std::move(outcome)}));
    });
}

Result<TVXCoreNFCPassportReader::PassportData, PassportError> TVXCoreNFCPassportReader::assemblePassportData(
    const FileMap& dataGroups, const SecurityObjectResult& security, std::optional<ActiveAuthResult> activeAuthResult,
    std::optional<ChipAuthResult> chipAuthResult) {
    using R = Result<PassportData, PassportError>;
    auto dg1 = dataGroups.find(1);
    // DG1 is checked again here, so a map without it fails as invalidMRZ and not as a missing
    // group.
    if (dg1 == dataGroups.end()) return R::failure(PassportError(P::invalidMRZ));
    auto mrz = TVXCoreNFCDataGroupParser::parseDG1(dg1->second);
    if (!mrz) return R::failure(PassportError(P::invalidMRZ));

    PassportData data;
    data.mrzInfo = std::move(*mrz);
    if (auto dg2 = dataGroups.find(2); dg2 != dataGroups.end()) {
        // DG2 is required as DG1 is: read but without a facial record that parses, it fails the
        // read. A record whose image does not decode does not: the face is then unreadable.
        auto image = TVXCoreNFCDataGroupParser::extractFaceImage(dg2->second);
        if (!image) return R::failure(chipError(TVXCoreNFCError::Case::invalidData, "Invalid face data in DG2"));
        data.faceImage = image->first;
    }
    if (auto dg7 = dataGroups.find(7); dg7 != dataGroups.end()) {
        // DG7 goes through the same image extraction as DG2; when that fails, signatureImage is
        // simply left empty.
        if (auto image = TVXCoreNFCDataGroupParser::extractFaceImage(dg7->second)) data.signatureImage = image->first;
    }
    // verifiedDataGroups lists every group the security object holds a hash for, sorted, whether
    // or not that group was read or matched.
    for (const auto& entry : security.parsed.dataGroupHashes) data.verifiedDataGroups.push_back(entry.first);
    std::sort(data.verifiedDataGroups.begin(), data.verifiedDataGroups.end());
    data.rawDataGroups = dataGroups;
    data.sodRawData = security.bytes;
    data.activeAuthResult = std::move(activeAuthResult);
    data.chipAuthResult = std::move(chipAuthResult);
    data.sodVerification = security.outcome;
    return R::success(std::move(data));
}

}  // namespace tvx
