#pragma once
// Drives reads against the simulated chip on a virtual clock.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "nfc/reader/document_reader.h"
#include "platform/dispatch/queues.h"
#include "testkit/chip/chip_documents.h"
#include "testkit/chip/simulated_reader.h"
#include "testkit/virtual_time.h"

namespace tvx::test {

class SimulatedReadTest : public testkit::VirtualTimeTest {
protected:
    void TearDown() override {
        platform::NFCTagReaderBackend::setCurrent(nullptr);
        VirtualTimeTest::TearDown();
    }

    std::shared_ptr<testkit::SimulatedReaderBackend> install(testkit::SimulatedChip::Configuration chip) {
        backend = std::make_shared<testkit::SimulatedReaderBackend>(std::move(chip));
        platform::NFCTagReaderBackend::setCurrent(backend);
        return backend;
    }

    // Pumps the main queue and moves the clock until `done` or the session limit has passed.
    // Between steps it lets work off the main queue (the face is decoded there) post its answer.
    void pumpUntil(const std::function<bool()>& done, double seconds = 120) {
        auto& main = platform::MainQueue::shared();
        for (double t = 0; t <= seconds && !done(); t += 0.25) {
            main.drain();
            if (done()) break;
            main.runUntil(done, platform::seconds(0.002));
            if (done()) break;
            main.advance(platform::seconds(0.25));
        }
        main.drain();
    }

    struct Outcome {
        int calls = 0;
        bool onMain = true;
        std::shared_ptr<DocumentModel> model;
        ErrorPtr error;
        double seconds = 0;  // virtual time from the start of the read to its result
    };

    // One read through the entry object.
    std::shared_ptr<Outcome> read(const std::string& mrzKey,
                                  TVXCoreNFCDocumentType type = TVXCoreNFCDocumentType::idCardVN) {
        entry = DocumentReaderV2::create(type);
        auto outcome = std::make_shared<Outcome>();
        const platform::Duration start = platform::Clock::current()->now();
        entry->readDocument(mrzKey, nullptr, [outcome, start](Result<std::shared_ptr<DocumentModel>> r) {
            ++outcome->calls;
            outcome->seconds = platform::toSeconds(platform::Clock::current()->now() - start);
            outcome->onMain = outcome->onMain && platform::MainQueue::shared().isCurrent();
            if (r.ok()) {
                outcome->model = r.value();
            } else {
                outcome->error = r.error();
            }
        });
        pumpUntil([outcome] { return outcome->calls > 0; });
        pumpUntil([] { return false; }, 1);  // let late callbacks show up
        return outcome;
    }

    std::shared_ptr<testkit::SimulatedSession> session() const {
        return backend && !backend->sessions.empty() ? backend->sessions.back() : nullptr;
    }

    std::shared_ptr<testkit::SimulatedReaderBackend> backend;
    std::shared_ptr<DocumentReaderV2> entry;
};

inline std::optional<PassportError> passportError(const ErrorPtr& error) {
    if (auto e = std::dynamic_pointer_cast<const PassportError>(error)) return *e;
    return std::nullopt;
}

}  // namespace tvx::test
