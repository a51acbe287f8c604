// A host application in miniature. It starts the local service double (or uses the service given
// with --service), configures TavrexService, starts a flow on its window, pumps the main queue,
// plays the user on the flow's screens, prints every tracking line, the result JSON and where the
// photos were saved, and exits non-zero when the session fails.
//
//   tavrex-demo [--flow full|ocr|nfc|liveness:<kind>] [--document idCard|passport|driverLicense|tin|umid]
//               [--language en|vi|fil|id] [--service URL] [--reader simulated|pcsc] [--mrz LINE/LINE[/LINE]]
//               [--screens DIR]
//
// With --screens the demo writes a picture of the window each time a new screen has settled on it,
// as DIR/NN-<ScreenClass>.png.
//
// Liveness kinds: static, passive, distance, head, flash.
//
// The chip step reads a simulated identity card of the service double's document holder, or with
// --reader pcsc a real document on a PC/SC contactless reader. The camera films a card printed
// with the zone given with --mrz (by default the simulated card's), which the MRZ scanner reads
// with Tesseract; for a real document give its own zone, lines separated by "/". In the full flow
// the key comes from the recognised document.

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/enums.h"
#include "demo_screens.h"
#include "screen_recorder.h"
#include "entry/tavrex_service.h"
#include "flow/flow_services.h"
#include "platform/dispatch/queues.h"
#include "platform/json/json.h"
#include "platform/ui/application.h"
#include "nfc/step/mrz_parsing.h"
#include "platform/nfc/pcsc_reader.h"
#include "platform/camera/capture_device.h"
#include "testkit/chip/chip_with_mrz.h"
#include "testkit/chip/simulated_reader.h"
#include "testkit/fixtures/mrz_band.h"
#include "testkit/service/service_double.h"

namespace {

using namespace tvx;

struct Options {
    KYCFlow flow = KYCFlow::fullFlow();
    TVXOCRType document = TVXOCRType::idCard;
    EKYCLanguage language = EKYCLanguage::english;
    std::optional<std::string> service;
    std::optional<std::string> screens;
    bool pcsc = false;
    std::vector<std::string> zone = testkit::serviceDoubleCardZone();
};

std::vector<std::string> splitZone(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t cut; (cut = text.find('/', start)) != std::string::npos; start = cut + 1) {
        lines.push_back(text.substr(start, cut - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "tavrex-demo: " << problem << "\n"
              << "usage: tavrex-demo [--flow full|ocr|nfc|liveness:<static|passive|distance|head|flash>]\n"
              << "                   [--document idCard|passport|driverLicense|tin|umid] [--language en|vi|fil|id]\n"
              << "                   [--service URL] [--reader simulated|pcsc] [--mrz LINE/LINE[/LINE]] [--screens DIR]\n";
    std::exit(2);
}

template <class T>
T pick(const std::map<std::string, T>& table, const std::string& value, const std::string& option) {
    auto it = table.find(value);
    if (it == table.end()) usage("unknown value for " + option + ": " + value);
    return it->second;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) usage("missing value for " + option);
        std::string value = argv[++i];
        if (option == "--flow") {
            if (value.rfind("liveness:", 0) == 0) {
                static const std::map<std::string, LivenessType> kinds{
                    {"static", LivenessType::staticPhotoCapture},     {"passive", LivenessType::passiveVideoLiveness},
                    {"distance", LivenessType::activeDistanceLiveness}, {"head", LivenessType::headMovementLiveness},
                    {"flash", LivenessType::flashPhotoLiveness},
                };
                options.flow = KYCFlow::liveness(pick(kinds, value.substr(9), option));
            } else {
                static const std::map<std::string, KYCFlow> flows{
                    {"full", KYCFlow::fullFlow()}, {"ocr", KYCFlow::ocr()}, {"nfc", KYCFlow::nfc()}};
                options.flow = pick(flows, value, option);
            }
        } else if (option == "--document") {
            static const std::map<std::string, TVXOCRType> types{
                {"idCard", TVXOCRType::idCard}, {"passport", TVXOCRType::passport},
                {"driverLicense", TVXOCRType::driverLicense}, {"tin", TVXOCRType::tin}, {"umid", TVXOCRType::umid}};
            options.document = pick(types, value, option);
        } else if (option == "--language") {
            static const std::map<std::string, EKYCLanguage> languages{
                {"en", EKYCLanguage::english}, {"vi", EKYCLanguage::vietnamese},
                {"fil", EKYCLanguage::filipino}, {"id", EKYCLanguage::indonesian}};
            options.language = pick(languages, value, option);
        } else if (option == "--service") {
            if (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0) usage("--service needs an http(s) URL");
            options.service = value;
        } else if (option == "--screens") {
            options.screens = value;
        } else if (option == "--reader") {
            static const std::map<std::string, bool> readers{{"simulated", false}, {"pcsc", true}};
            options.pcsc = pick(readers, value, option);
        } else if (option == "--mrz") {
            options.zone = splitZone(value);
            if (options.zone.size() < 2) usage("--mrz needs two or three lines separated by /");
        } else {
            usage("unknown option " + option);
        }
    }
    return options;
}

// Where the result's photos went, from the result JSON.
void printPhotos(const std::string& resultJSON) {
    try {
        Json result = json::parse(resultJSON);
        if (!result.contains("photos") || result["photos"].empty()) {
            std::cout << "photos: none saved\n";
            return;
        }
        std::cout << "photos:\n";
        for (const auto& [key, value] : result["photos"].items()) {
            std::string text = value.is_string() ? value.get<std::string>() : value.dump();
            if (key == "profile_image" || key == "profileImage") text = "<" + std::to_string(text.size()) + " characters of Base64 JPEG>";
            std::cout << "  " << key << ": " << text << '\n';
        }
    } catch (const std::exception& e) {
        std::cout << "photos: unreadable result JSON (" << e.what() << ")\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

    std::unique_ptr<testkit::ServiceDouble> serviceDouble;
    std::string baseURL;
    if (options.service) {
        baseURL = *options.service;
    } else {
        try {
            serviceDouble = std::make_unique<testkit::ServiceDouble>();
        } catch (const std::exception& e) {
            std::cerr << "tavrex-demo: the service double did not start: " << e.what() << '\n';
            return 1;
        }
        baseURL = serviceDouble->baseURL();
        std::cout << "service double: " << baseURL << '\n';
    }

    // The host's window with its own screen.
    auto scene = platform::UIApplication::shared().connectScene();
    auto window = platform::UIWindow::make(scene);
    auto hostScreen = std::make_shared<platform::UIViewController>();
    window->setRootViewController(hostScreen);
    window->makeKeyAndVisible();
    std::unique_ptr<demo::ScreenRecorder> recorder;
    if (options.screens) {
        recorder = std::make_unique<demo::ScreenRecorder>(window, *options.screens);
        demo::ScreenRecorder::current = recorder.get();
    }
    auto record = [&] {
        if (recorder) recorder->recordIfChanged();
    };

    // The chip reader, installed before the session asks whether the device can read chips.
    if (options.pcsc) {
        platform::NFCTagReaderBackend::setCurrent(std::make_shared<platform::PCSCReaderBackend>());
        std::cout << "chip reader: PC/SC\n";
    } else {
        auto key = MRZParsing::parseMRZLines(testkit::serviceDoubleCardZone())->generateMRZKey().value();
        platform::NFCTagReaderBackend::setCurrent(std::make_shared<testkit::SimulatedReaderBackend>(
            testkit::cardChipWithZone(testkit::serviceDoubleCardZone(), key)));
        std::cout << "chip reader: simulated identity card\n";
    }
    // The back camera films a document card printed with the zone; the MRZ scanner reads it with
    // Tesseract.
    testkit::MRZBandScene card;
    card.lines = options.zone;
    platform::CaptureDeviceRegistry::shared().bindFrameSource(
        "back-wide", std::make_shared<testkit::MRZDocumentFrameSource>(card));

    enum class Outcome { running, succeeded, failed };
    Outcome outcome = Outcome::running;
    std::string resultJSON;
    std::string failure;

    auto& service = TavrexService::shared();
    service.setAPIKey("demo-service-key")
        .setBaseURL(baseURL)
        .setLanguage(options.language)
        .setFlow(options.flow)
        .setDocType(options.document)
        .inject(std::make_shared<demo::Resources>())
        .onTracking([](const std::string& line) { std::cout << "tracking: " << line << '\n'; })
        .onEKYCSuccess([&](const std::string& json) {
            resultJSON = json;
            outcome = Outcome::succeeded;
        })
        .onEKYCFailure(
            [&](const std::optional<std::string>& json) { resultJSON = json.value_or(""); },
            [&](const std::string& message) {
                failure = message;
                outcome = Outcome::failed;
            });

    service.start(hostScreen);

    auto& main = platform::MainQueue::shared();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (outcome == Outcome::running && std::chrono::steady_clock::now() < deadline) {
        main.runUntil(
            [&] {
                record();
                return outcome != Outcome::running;
            },
            platform::seconds(0.05));
        record();
        demo::playBuiltInScreens();
        // A message of the framework (a refusal or an error) is closed by the user.
        if (auto message = demo::closeShownMessage(hostScreen)) {
            std::cout << "demo: closed the message \"" << *message << "\"\n";
        }
    }
    // Let the teardown finish (the flow's dismissal, then the guard).
    main.runUntil([&] { return !hostScreen->presentedViewController(); }, platform::seconds(3));

    if (recorder) {
        std::cout << "demo: " << recorder->count() << " screen pictures in " << *options.screens << '\n';
        demo::ScreenRecorder::current = nullptr;
    }

    int status = 0;
    switch (outcome) {
        case Outcome::succeeded:
            std::cout << "result JSON:\n" << resultJSON << '\n';
            printPhotos(resultJSON);
            break;
        case Outcome::failed:
            std::cout << "session failed: " << failure << "\nresult JSON:\n" << resultJSON << '\n';
            status = 1;
            break;
        case Outcome::running:
            std::cout << "session did not finish within 60 s\n";
            status = 1;
            break;
    }
    if (auto left = hostScreen->presentedViewController()) {
        const auto& object = *left;
        std::cout << "the flow's screens are still on the host's window: " << typeid(object).name() << "\n";
        status = 1;
    }
    if (serviceDouble) {
        std::string violations = testkit::violationsText(serviceDouble->requestLog());
        if (!violations.empty()) {
            std::cout << "the service double saw protocol violations:\n" << violations << '\n';
            status = 1;
        }
    }
    std::cout << (status == 0 ? "demo: done" : "demo: FAILED") << '\n';
    return status;
}
