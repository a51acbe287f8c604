// A host application in miniature. It starts the local service double (or uses the service given
// with --service), configures TavrexService with its resources (colours, button styles, its own
// texts in English and Vietnamese), starts a flow on its window, pumps the main queue and plays
// the user on the framework's built-in screens; then it prints every tracking line, the result
// JSON and where the photos were saved, and exits non-zero unless the session succeeded. A run
// whose session cannot finish is given up so that it ends within 60 s, with the reason on stderr.
//
//   tavrex-demo [--flow full|ocr|nfc|liveness] [--liveness static|passive|distance|head|flash]
//               [--document idCard|passport|driverLicense|tin|umid] [--language en|vi|fil|id]
//               [--service URL] [--reader simulated|pcsc] [--mrz LINE/LINE[/LINE]]
//               [--screens DIR] [--result FILE] [--check]
//
// --liveness: the liveness kind the session answer of the local service double asks for (and the
// kind of the liveness flow alone). --screens: a picture of the window each time a new screen has
// settled on it, as DIR/NN-<ScreenClass>.png. --result: where the result JSON is written (by
// default demo-result.json beside the --screens folder; nowhere without either). --check: after a
// successful session, check the result JSON against what the demo showed (the simulated chip's
// files, the QR code, the liveness kind, the saved photos) and that no screen showed a
// localization key instead of its text; fail on any difference.
//
// The QR step runs when the language is Vietnamese; the chip step, in the full flow, for an
// identity card in English or Vietnamese. The chip step reads a simulated document (an identity
// card of the service double's document holder, or with --document passport the specimen
// passport), or with --reader pcsc a real document on a PC/SC contactless reader, which must be
// attached before the demo starts. The card's back (the passport's data page) carries the zone
// given with --mrz (by default the simulated document's), which the chip step's MRZ scanner reads
// with its OCR-B zone recognizer when the flow has no recognised document; for a real document give its own zone,
// lines separated by "/".

#include <cxxabi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "capture/document_model_processor.h"
#include "core/enums.h"
#include "entry/tavrex_service.h"
#include "host_resources.h"
#include "mlcore/ai_model_pack_loader.h"
#include "nfc/step/mrz_parsing.h"
#include "platform/dispatch/queues.h"
#include "platform/json/json.h"
#include "platform/nfc/pcsc_reader.h"
#include "platform/ui/application.h"
#include "result_check.h"
#include "screen_recorder.h"
#include "screen_texts.h"
#include "service_pictures.h"
#include "testkit/chip/chip_documents.h"
#include "testkit/chip/chip_with_mrz.h"
#include "testkit/chip/simulated_reader.h"
#include "testkit/fixtures/mrz_band.h"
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
    std::optional<std::string> result;
    bool pcsc = false;
    bool check = false;
    // The zone printed on the document; none: the simulated document's.
    std::optional<std::vector<std::string>> zone;
};

// How long a run may take, and the part of it kept for taking the flow off the window. A build
// with AddressSanitizer or ThreadSanitizer runs several times slower and is given four times as long.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int runLimitScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int runLimitScale = 4;
#else
constexpr int runLimitScale = 1;
#endif
#else
constexpr int runLimitScale = 1;
#endif
constexpr auto runLimit = std::chrono::seconds(60 * runLimitScale);
constexpr auto teardownTime = std::chrono::seconds(3);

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
    "                   [--screens DIR] [--result FILE] [--check]\n";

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
                                                  "--service", "--screens", "--reader",   "--mrz",
                                                  "--result"};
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
        } else if (option == "--result") {
            options.result = value;
        } else if (option == "--reader") {
            static const std::map<std::string, bool> readers{{"simulated", false}, {"pcsc", true}};
            options.pcsc = pick(readers, value, option);
        } else if (option == "--mrz") {
            options.zone = splitZone(value);
            if (options.zone->size() < 2) usage("--mrz needs two or three lines separated by /");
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

// A class's name as written in the code.
std::string className(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : type.name();
    std::free(name);
    if (auto colon = text.rfind("::"); colon != std::string::npos) text.erase(0, colon + 2);
    return text;
}

// The screen on top of the host's window (a dialog over the flow included).
std::string topScreenName(const std::shared_ptr<platform::UIViewController>& host) {
    auto top = host;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (auto nav = std::dynamic_pointer_cast<platform::UINavigationController>(top); nav && nav->topViewController())
        top = nav->topViewController();
    if (!top || top == host) return "no screen of the flow";
    const auto& object = *top;
    return className(typeid(object));
}

// Where the result JSON goes: --result, else beside the pictures.
std::optional<std::filesystem::path> resultPath(const Options& options) {
    if (options.result) return std::filesystem::path(*options.result);
    if (!options.screens) return std::nullopt;
    auto folder = std::filesystem::path(*options.screens);
    if (!folder.has_filename()) folder = folder.parent_path();
    return folder.parent_path() / "demo-result.json";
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
    const auto runStart = std::chrono::steady_clock::now();
    // Every line reaches a pipe or a file as it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Options options = parse(argc, argv);
    const KYCFlow flow = flowOf(options);
    const bool passport = options.document == TVXOCRType::passport;
    const std::vector<std::string> zone =
        options.zone.value_or(passport ? testkit::td3SpecimenLines() : testkit::serviceDoubleCardZone());

    // A chip reader that is not there is said before anything starts.
    std::shared_ptr<platform::PCSCReaderBackend> pcsc;
    if (options.pcsc) {
        pcsc = std::make_shared<platform::PCSCReaderBackend>();
        if (pcsc->readerNames().empty()) {
            std::cerr << "no PC/SC reader: is pcscd running?\n";
            return 1;
        }
    }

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
    const bool chipStep = flow.kind == KYCFlow::Kind::nfc ||
                          (flow.kind == KYCFlow::Kind::fullFlow && options.document == TVXOCRType::idCard &&
                           (options.language == EKYCLanguage::english || options.language == EKYCLanguage::vietnamese));
    if (pcsc) {
        platform::NFCTagReaderBackend::setCurrent(pcsc);
        std::cout << "chip reader: PC/SC\n";
    } else if (passport) {
        auto chip = testkit::passportChip();
        if (chipStep) expected.chipFiles = chip.files;
        platform::NFCTagReaderBackend::setCurrent(std::make_shared<testkit::SimulatedReaderBackend>(chip));
        std::cout << "chip reader: simulated passport\n";
    } else {
        auto key = MRZParsing::parseMRZLines(testkit::serviceDoubleCardZone())->generateMRZKey().value();
        auto chip = testkit::cardChipWithZone(testkit::serviceDoubleCardZone(), key);
        if (chipStep) expected.chipFiles = chip.files;
        platform::NFCTagReaderBackend::setCurrent(std::make_shared<testkit::SimulatedReaderBackend>(chip));
        std::cout << "chip reader: simulated identity card\n";
    }
    // The user's face before the front camera, found while the flow's first steps run.
    std::shared_ptr<demo::FaceCamera> face;
    if (flow.kind == KYCFlow::Kind::fullFlow || flow.kind == KYCFlow::Kind::liveness)
        face = demo::FaceCamera::load(TVX_DEMO_PORTRAIT, 480, 640);
    demo::UserPlayer user(options.document, zone, face);

    enum class Outcome { running, succeeded, failed };
    Outcome outcome = Outcome::running;
    std::string resultJSON;
    std::string failure;

    auto bundle = demo::hostBundle();
    auto& service = TavrexService::shared();
    service.setAPIKey("demo-service-key")
        .setBaseURL(baseURL)
        .setLanguage(options.language)
        .setFlow(flow)
        .setDocType(options.document)
        .inject(std::make_shared<demo::HostResources>(bundle))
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

    // A model pack left out of the installation is said before the flow starts (the session runs
    // on without recognising documents).
    const std::string pack = modelPackName(service.resolvedAIModelGroup());
    if (!AIModelPackLoader::shared().isAvailable(pack))
        std::cerr << "tavrex-demo: model pack lib" << pack
                  << ".so not found beside libTavrexMLCore.so: documents will not be recognised\n";

    service.start(hostScreen);

    if (recorder) recorder->setReadiness([&] { return user.shownScreenReady(); });
    // Every text the screens showed, for the check that no key was shown in place of its text.
    std::set<std::string> shownTexts;
    auto record = [&] {
        if (outcome != Outcome::running) return;
        if (recorder) recorder->recordIfChanged();
        if (options.check) shownTexts.merge(demo::shownTexts(*window));
    };
    auto recordAgain = [&](const std::string& suffix) {
        if (recorder) recorder->record(suffix);
    };
    auto& main = platform::MainQueue::shared();
    // What is left after the teardown is kept for leaving the process.
    const auto deadline = runStart + runLimit - teardownTime - std::chrono::seconds(3);
    std::string lastMessage;
    while (outcome == Outcome::running && std::chrono::steady_clock::now() < deadline) {
        main.runUntil(
            [&] {
                record();
                return outcome != Outcome::running;
            },
            platform::seconds(0.05));
        record();
        user.play(hostScreen, recordAgain);
        // A message of the framework (a refusal, an error, a "try again") is closed by the user.
        if (auto message = user.closeShownMessage(hostScreen)) {
            lastMessage = *message;
            std::cout << "demo: closed the message \"" << *message << "\"\n";
        }
    }
    std::string stuckOn;
    if (outcome == Outcome::running) {
        stuckOn = topScreenName(hostScreen);
        std::cerr << "tavrex-demo: the session did not finish within the run's " << runLimit.count()
                  << " s: " << stuckOn << " is on screen";
        if (!user.lastAction().empty()) std::cerr << "; the user last " << user.lastAction();
        if (!lastMessage.empty()) std::cerr << "; the last message closed: \"" << lastMessage << '"';
        std::cerr << '\n';
    }
    // Let the teardown finish (the flow's dismissal, then the guard).
    main.runUntil([&] { return !hostScreen->presentedViewController(); },
                  platform::seconds(std::chrono::duration<double>(teardownTime).count()));

    if (recorder) {
        std::cout << "demo: " << recorder->count() << " screen pictures in " << *options.screens << '\n';
    }
    if (auto path = resultPath(options); path && !resultJSON.empty()) {
        std::ofstream out(*path, std::ios::trunc);
        out << resultJSON << '\n';
        if (out) std::cout << "demo: result JSON in " << path->string() << '\n';
        else std::cerr << "tavrex-demo: could not write " << path->string() << '\n';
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
            status = 1;
            break;
    }
    if (auto left = hostScreen->presentedViewController()) {
        const auto& object = *left;
        std::cout << "the flow's screens are still on the host's window: " << className(typeid(object)) << "\n";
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
        // The local double asks for the QR step; the framework runs it in Vietnamese only, for a card.
        if (fullFlow && serviceDouble && options.language == EKYCLanguage::vietnamese && !passport)
            expected.qrPayload = user.qrPayload();
        if (fullFlow || flow.kind == KYCFlow::Kind::liveness)
            expected.liveness = options.liveness.value_or(flow.kind == KYCFlow::Kind::liveness ? flow.livenessType
                                                                                                : LivenessType::staticPhotoCapture);
        auto problems = demo::checkResult(result, expected, serviceLog);
        if (bundle) {
            for (const auto& key : demo::keysShownAsText(shownTexts, demo::localizationKeys(*bundle)))
                problems.push_back("a screen showed the key \"" + key + "\" instead of its text");
        }
        for (const auto& problem : problems) std::cout << "check: " << problem << '\n';
        if (!problems.empty()) status = 1;
        else std::cout << "check: the result matches what the demo showed\n";
    }
    if (face && !face->found()) {
        std::cerr << "tavrex-demo: no face found in " << TVX_DEMO_PORTRAIT << "; the front camera filmed nothing\n";
    }
    std::cout << (status == 0 ? "demo: done" : "demo: FAILED") << '\n';
    return status;
}
