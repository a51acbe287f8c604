// Every data-group parser on arbitrary file bytes: a rejection is a DocumentReadingError,
// never a crash or an out-of-range read.

#include <cstddef>
#include <cstdint>

#include "nfc/chip/document_reading_error.h"
#include "nfc/lds/com_dg1.h"
#include "nfc/lds/data_group11.h"
#include "nfc/lds/data_group12_13.h"
#include "nfc/lds/data_group14_15.h"
#include "nfc/lds/data_group2_7.h"
#include "nfc/lds/document_model.h"

namespace {

// This parses the bytes as T through the DataGroup factory and hashes what parses with SHA256, so
// hashing also runs on odd input. DocumentReadingError is the expected rejection; anything else
// escapes.
template <class T>
void tryParse(const tvx::Bytes& data) {
    try {
        auto group = tvx::DataGroup::create<T>(data);
        (void)group->hash("SHA256");
    } catch (const tvx::DocumentReadingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tvx::Bytes bytes(data, data + size);
    // Each parser gets the same bytes and catches its own rejection, so one refusal never stops
    // the others.
    tryParse<tvx::COM>(bytes);
    tryParse<tvx::DataGroup1>(bytes);
    tryParse<tvx::DataGroup2>(bytes);
    tryParse<tvx::DataGroup7>(bytes);
    tryParse<tvx::DataGroup11>(bytes);
    tryParse<tvx::DataGroup12>(bytes);
    tryParse<tvx::DataGroup13>(bytes);
    tryParse<tvx::DataGroup14>(bytes);
    tryParse<tvx::DataGroup15>(bytes);
    // DG15 runs twice: first with skipSecKeyParsing as it stands, then with it false so the key
    // parsing runs. Setting it back to true makes the first pass of every later input run with
    // skipping on.
    tvx::DataGroup15::skipSecKeyParsing = false;
    tryParse<tvx::DataGroup15>(bytes);
    tvx::DataGroup15::skipSecKeyParsing = true;
    tryParse<tvx::SOD>(bytes);
    return 0;
}
