// A host application in miniature. It starts the local service double (or uses the service given
// with --service), configures TavrexService with its resources (colours, button styles, its own
// texts in English and Vietnamese), starts a flow on its window, pumps the main queue and plays
// the user on the framework's built-in screens; then it prints every tracking line, the result
// JSON and where the photos were saved, and exits non-zero unless the session succeeded.
//
//   tavrex-demo [--flow full|ocr|nfc|liveness] [--liveness static|passive|distance|head|flash]
//               [--document idCard|passport|driverLicense|tin|umid] [--language en|vi|fil|id]
//               [--service URL] [--reader simulated|pcsc] [--mrz LINE/LINE[/LINE]]
//               [--screens DIR] [--check]
//
// --liveness: the liveness kind the session answer of the local service double asks for (and the
// kind of the liveness flow alone). --screens: a picture of the window each time a new screen has
// settled on it, as DIR/NN-<ScreenClass>.png. --check: after a successful session, check the
// result JSON against what the demo showed (the simulated chip's files, the QR code, the liveness
// kind, the saved photos) and fail on any difference.
//
// The QR step runs when the language is Vietnamese. The chip step reads a simulated identity card
// of the service double's document holder, or with --reader pcsc a real document on a PC/SC
// contactless reader. The back of the card carries the zone given with --mrz (by default the
// simulated card's), which the chip step's MRZ scanner reads with Tesseract when the flow has no
// recognised document; for a real document give its own zone, lines separated by "/".

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/enums.h"
#include "entry/tavrex_service.h"
#include "host_resources.h"
#include "nfc/step/mrz_parsing.h"
#include "platform/dispatch/queues.h"
#include "platform/json/json.h"
#include "platform/nfc/pcsc_reader.h"
#include "platform/ui/application.h"
#include "result_check.h"
#include "screen_recorder.h"
#include "service_pictures.h"
#include "testkit/chip/chip_with_mrz.h"
#include "testkit/chip/simulated_reader.h"
#include "testkit/service/service_double.h"
#include "user_player.h"

namespace {

using namespace tvx;

struct Options {
    KYCFlow::Kind flow = KYCFlow::Kind::fullFlow;
    std::optional<LivenessType> liveness;
    TVXOCRType document = TVXOCRType::idCard;
    EKYCLanguage language = EKYCLanguage::english;
    std::optional<std::string> service;
    std::optional<std::string> screens;
    bool pcsc = false;
    bool check = false;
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

constexpr const char* usageText =
    "usage: tavrex-demo [--flow full|ocr|nfc|liveness] [--liveness static|passive|distance|head|flash]\n"
    "                   [--document idCard|passport|driverLicense|tin|umid] [--language en|vi|fil|id]\n"
    "                   [--service URL] [--reader simulated|pcsc] [--mrz LINE/LINE[/LINE]]\n"
    "                   [--screens DIR] [--check]\n";

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "tavrex-demo: " << problem << "\n" << usageText;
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
        if (option == "--check") {
            options.check = true;
            continue;
        }
        if (option == "--help" || option == "-h") {
            std::cout << usageText;
            std::exit(0);
        }
        static const std::set<std::string> valued{"--flow",   "--liveness", "--document", "--language",
                                                  "--service", "--screens", "--reader",   "--mrz"};
        if (!valued.count(option)) usage("unknown option " + option);
        if (i + 1 >= argc) usage("missing value for " + option);
        std::string value = argv[++i];
        if (option == "--flow") {
            static const std::map<std::string, KYCFlow::Kind> flows{{"full", KYCFlow::Kind::fullFlow},
                                                                    {"ocr", KYCFlow::Kind::ocr},
                                                                    {"nfc", KYCFlow::Kind::nfc},
                                                                    {"liveness", KYCFlow::Kind::liveness}};
            options.flow = pick(flows, value, option);
        } else if (option == "--liveness") {
            static const std::map<std::string, LivenessType> kinds{
                {"static", LivenessType::staticPhotoCapture},       {"passive", LivenessType::passiveVideoLiveness},
                {"distance", LivenessType::activeDistanceLiveness}, {"head", LivenessType::headMovementLiveness},
                {"flash", LivenessType::flashPhotoLiveness},
            };
            options.liveness = pick(kinds, value, option);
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
        }
    }
    if (options.service && options.liveness && options.flow != KYCFlow::Kind::liveness)
        usage("--liveness sets the local service double's answer; with --service the service chooses");
    return options;
}

KYCFlow flowOf(const Options& options) {
    switch (options.flow) {
        case KYCFlow::Kind::liveness: return KYCFlow::liveness(options.liveness.value_or(LivenessType::staticPhotoCapture));
        case KYCFlow::Kind::ocr: return KYCFlow::ocr();
        case KYCFlow::Kind::nfc: return KYCFlow::nfc();
        case KYCFlow::Kind::fullFlow: break;
    }
    return KYCFlow::fullFlow();
}

// Where the result's photos went, from the result JSON.
void printPhotos(const Json& result) {
    if (!result.is_object() || !result.contains("photos") || result["photos"].empty()) {
        std::cout << "photos: none saved\n";
        return;
    }
    std::cout << "photos:\n";
    for (const auto& [key, value] : result["photos"].items()) {
        std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        if (key == "profile_image" || key == "profileImage") text = "<" + std::to_string(text.size()) + " characters of Base64 JPEG>";
        std::cout << "  " << key << ": " << text << '\n';
    }
}

Json parsedOrNull(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const std::exception&) {
        return Json();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const KYCFlow flow = flowOf(options);

    std::unique_ptr<testkit::ServiceDouble> serviceDouble;
    std::string baseURL;
    if (options.service) {
        baseURL = *options.service;
    } else {
        try {
            serviceDouble = std::make_unique<testkit::ServiceDouble>();
            // The session answer asks for the liveness kind of the run.
            if (options.liveness) {
                serviceDouble->setScenario(Json{{"/init_session", Json{{"merge", Json{{"sdk_config", Json{{"liveness_type", demo::livenessCode(*options.liveness)}}}}}}}});
            }
            // ... and points the chip step at the host's picture of where the chip sits.
            demo::showChipPosition(*serviceDouble, options.liveness);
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
    }

    // The chip reader, installed before the session asks whether the device can read chips.
    demo::Expectations expected;
    if (options.pcsc) {
        platform::NFCTagReaderBackend::setCurrent(std::make_shared<platform::PCSCReaderBackend>());
        std::cout << "chip reader: PC/SC\n";
    } else {
        auto key = MRZParsing::parseMRZLines(testkit::serviceDoubleCardZone())->generateMRZKey().value();
        auto chip = testkit::cardChipWithZone(testkit::serviceDoubleCardZone(), key);
        if (flow.kind == KYCFlow::Kind::fullFlow || flow.kind == KYCFlow::Kind::nfc) expected.chipFiles = chip.files;
        platform::NFCTagReaderBackend::setCurrent(std::make_shared<testkit::SimulatedReaderBackend>(chip));
        std::cout << "chip reader: simulated identity card\n";
    }
    // The user's face before the front camera.
    auto face = demo::FaceCamera::load(TVX_DEMO_PORTRAIT, 480, 640);
    if (!face) std::cerr << "tavrex-demo: no face found in " << TVX_DEMO_PORTRAIT << "; the front camera films nothing\n";
    demo::UserPlayer user(options.zone, face);

    enum class Outcome { running, succeeded, failed };
    Outcome outcome = Outcome::running;
    std::string resultJSON;
    std::string failure;

    auto& service = TavrexService::shared();
    service.setAPIKey("demo-service-key")
        .setBaseURL(baseURL)
        .setLanguage(options.language)
        .setFlow(flow)
        .setDocType(options.document)
        .inject(std::make_shared<demo::HostResources>(demo::hostBundle()))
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

    if (recorder) recorder->setReadiness([&] { return user.shownScreenReady(); });
    auto record = [&] {
        if (recorder && outcome == Outcome::running) recorder->recordIfChanged();
    };
    auto recordAgain = [&](const std::string& suffix) {
        if (recorder) recorder->record(suffix);
    };
    auto& main = platform::MainQueue::shared();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (outcome == Outcome::running && std::chrono::steady_clock::now() < deadline) {
        main.runUntil(
            [&] {
                record();
                return outcome != Outcome::running;
            },
            platform::seconds(0.05));
        record();
        user.play(hostScreen, recordAgain);
        // A message of the framework (a refusal or an error) is closed by the user.
        if (auto message = user.closeShownMessage(hostScreen)) {
            std::cout << "demo: closed the message \"" << *message << "\"\n";
        }
    }
    // Let the teardown finish (the flow's dismissal, then the guard).
    main.runUntil([&] { return !hostScreen->presentedViewController(); }, platform::seconds(3));

    if (recorder) {
        std::cout << "demo: " << recorder->count() << " screen pictures in " << *options.screens << '\n';
    }

    const Json result = parsedOrNull(resultJSON);
    const Json serviceLog = serviceDouble ? serviceDouble->requestLog() : Json();
    int status = 0;
    switch (outcome) {
        case Outcome::succeeded:
            std::cout << "result JSON:\n" << resultJSON << '\n';
            printPhotos(result);
            break;
        case Outcome::failed:
            std::cout << "session failed: " << failure << "\nresult JSON:\n" << resultJSON << '\n';
            status = 1;
            break;
        case Outcome::running:
            std::cout << "session did not finish within 240 s\n";
            status = 1;
            break;
    }
    if (auto left = hostScreen->presentedViewController()) {
        const auto& object = *left;
        std::cout << "the flow's screens are still on the host's window: " << typeid(object).name() << "\n";
        status = 1;
    }
    if (serviceDouble) {
        std::string violations = testkit::violationsText(serviceLog);
        if (!violations.empty()) {
            std::cout << "the service double saw protocol violations:\n" << violations << '\n';
            status = 1;
        }
    }
    if (options.check && outcome == Outcome::succeeded) {
        const bool fullFlow = flow.kind == KYCFlow::Kind::fullFlow;
        expected.document = fullFlow || flow.kind == KYCFlow::Kind::ocr;
        // The local double asks for the QR step; the framework runs it in Vietnamese only.
        if (fullFlow && serviceDouble && options.language == EKYCLanguage::vietnamese) expected.qrPayload = user.qrPayload();
        if (fullFlow || flow.kind == KYCFlow::Kind::liveness)
            expected.liveness = options.liveness.value_or(flow.kind == KYCFlow::Kind::liveness ? flow.livenessType
                                                                                                : LivenessType::staticPhotoCapture);
        const auto problems = demo::checkResult(result, expected, serviceLog);
        for (const auto& problem : problems) std::cout << "check: " << problem << '\n';
        if (!problems.empty()) status = 1;
        else std::cout << "check: the result matches what the demo showed\n";
    }
    std::cout << (status == 0 ? "demo: done" : "demo: FAILED") << '\n';
    return status;
}
