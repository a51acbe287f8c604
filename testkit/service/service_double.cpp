#include "testkit/service/service_double.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace tvx::testkit {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
// Each byte of the first line gets this long to arrive; it is not a limit on the whole line.
constexpr int kStartTimeoutMs = 20000;
constexpr long kControlTimeoutMs = 10000;

// TVX_SOURCE_DIR must be defined at build time; the script is found relative to the source tree,
// not the working directory.
std::string scriptPath() { return std::string(TVX_SOURCE_DIR) + "/testkit/service/service_double.py"; }

// An empty result means no --hash-constant flag is passed, so the double uses its own default.
std::string defaultHashConstant() {
#ifdef TVX_HASH_CONSTANT
    return TVX_HASH_CONSTANT;
#else
    return {};
#endif
}

void closeFd(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Reads the child's first line ("PORT <n>") within the start time-out.
std::string readFirstLine(int fd) {
    std::string line;
    char c = 0;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // A return of 0 is a time-out and a negative one other than EINTR an error; both end in
        // the first throw.
        int ready = ::poll(&p, 1, kStartTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) throw ServiceDoubleError("service double: no port reported in time");
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes is end of file, meaning the child closed its output, usually by
        // exiting.
        if (n <= 0) throw ServiceDoubleError("service double: exited before reporting its port");
        if (c == '\n') return line;
        line.push_back(c);
        // A line longer than 256 characters with no newline is taken as foreign output rather than
        // read forever.
        if (line.size() > 256) throw ServiceDoubleError("service double: unexpected output");
    }
}

// libcurl write callback: returning size * count tells libcurl every byte was taken; any other
// count would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// curl_global_init is not thread-safe, so it runs once per process however many doubles are made.
void curlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

ServiceDouble::ServiceDouble() : ServiceDouble(Options{}) {}

// If start() throws, the destructor never runs, so the catch must undo what start() got done
// before rethrowing.
ServiceDouble::ServiceDouble(Options options) {
    curlGlobalInit();
    try {
        start(options);
    } catch (...) {
        stop();  // the certificate folder too
        throw;
    }
}

ServiceDouble::~ServiceDouble() { stop(); }

void ServiceDouble::start(const Options& options) {
    std::vector<std::string> args{kPython, scriptPath(), "--watch-stdin"};
    // The option's constant wins, then the build's, and an empty result adds no flag.
    std::string constant = options.hashConstant.empty() ? defaultHashConstant() : options.hashConstant;
    if (!constant.empty()) {
        args.insert(args.end(), {"--hash-constant", constant});
    }
    if (!options.apiKey.empty()) {
        args.insert(args.end(), {"--api-key", options.apiKey});
    }
    if (options.verbose) args.emplace_back("--verbose");
    if (options.tls) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so
        // pattern holds the real folder name afterwards.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvx-double-tls-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw ServiceDoubleError(std::string("service double: mkdtemp: ") + std::strerror(errno));
        }
        tlsDir_ = pattern;
        caFile_ = tlsDir_ + "/ca.pem";
        args.insert(args.end(), {"--tls-dir", tlsDir_});
    }
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until
    // posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    // O_CLOEXEC keeps these ends out of the child; the dup2 actions below give it standard input
    // and output without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
        closeFd(out[0]);
        closeFd(out[1]);
        throw ServiceDoubleError(std::string("service double: pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so a read of 0 on out[0] means the child is gone and
    // closing stdinFd_ ends the child's input.
    closeFd(in[0]);
    closeFd(out[1]);
    if (rc != 0) {
        closeFd(in[1]);
        closeFd(out[0]);
        throw ServiceDoubleError(std::string("service double: cannot start ") + kPython + ": " + std::strerror(rc));
    }
    // pid_ is set before the port is read so that stop() in the catch can kill and reap the child.
    pid_ = pid;
    stdinFd_ = in[1];
    try {
        std::string line = readFirstLine(out[0]);
        closeFd(out[0]);
        // rfind with position 0 is a prefix test; for "PORT 8123", substr(5) gives "8123".
        if (line.rfind("PORT ", 0) != 0) throw ServiceDoubleError("service double: unexpected first line: " + line);
        // stoi throws on a non-number, which the catch below turns into a stop and rethrow like
        // any other failure.
        int port = std::stoi(line.substr(5));
        if (port <= 0 || port > 65535) throw ServiceDoubleError("service double: bad port " + line);
        port_ = static_cast<std::uint16_t>(port);
    } catch (...) {
        closeFd(out[0]);
        stop();
        throw;
    }
}

void ServiceDouble::stop() noexcept {
    closeFd(stdinFd_);  // the double leaves when its standard input ends
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (!tlsDir_.empty()) {
        std::error_code ignored;
        // The error_code overload keeps this noexcept path from throwing when removal fails.
        std::filesystem::remove_all(tlsDir_, ignored);
        tlsDir_.clear();
        caFile_.clear();
    }
}

std::string ServiceDouble::baseURL() const {
    return (caFile_.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_);
}

std::string ServiceDouble::url(std::string_view path) const { return baseURL() + std::string(path); }

Json ServiceDouble::control(std::string_view method, std::string_view what, const Json& body) const {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) throw ServiceDoubleError("service double: curl_easy_init failed");
    // what may carry a query string, as requestLog's "log?since=3" does.
    std::string address = url("/__control/") + std::string(what);
    std::string payload = body.is_null() ? std::string() : body.dump();
    std::string reply;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // An empty proxy string stops libcurl from using any proxy, including one set in the
    // environment, so calls stay on loopback.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // NOSIGNAL keeps libcurl from using signals for its time-outs, which matters when tests run
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kControlTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    // Any method other than "POST" leaves the handle at its default GET, and the body is not sent.
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    }
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // The status is read before cleanup frees the handle; it stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Transport failures are reported first; an HTTP status other than 200 is reported with the
    // reply body.
    if (code != CURLE_OK) {
        throw ServiceDoubleError("service double: control " + std::string(what) + ": " + curl_easy_strerror(code));
    }
    if (status != 200) {
        throw ServiceDoubleError("service double: control " + std::string(what) + " answered " +
                                 std::to_string(status) + ": " + reply);
    }
    return Json::parse(reply);
}

void ServiceDouble::setScenario(const Json& scenario) { control("POST", "scenario", scenario); }

void ServiceDouble::configure(const Json& config) { control("POST", "config", config); }

Json ServiceDouble::requestLog(std::size_t since) const {
    return control("GET", "log?since=" + std::to_string(since));
}

Json ServiceDouble::requestsTo(std::string_view endpoint) const {
    Json selected = Json::array();
    // The whole log is fetched from index 0; entries without an "endpoint" compare as the empty
    // string and are never selected for a non-empty endpoint.
    for (auto& entry : requestLog()) {
        if (entry.value("endpoint", std::string()) == endpoint) selected.push_back(std::move(entry));
    }
    return selected;
}

void ServiceDouble::release(std::string_view hold) { control("POST", "release", Json{{"hold", std::string(hold)}}); }

void ServiceDouble::reset() { control("POST", "reset", Json::object()); }

Json ServiceDouble::publicKeys() const { return control("GET", "public_key"); }

// Entries without "violations" are skipped; a missing index prints as 0 and a missing path as
// empty, so {"index":3,"path":"/ocr","violations":["x"]} gives "3 /ocr: x\n".
std::string violationsText(const Json& log) {
    std::string text;
    for (const auto& entry : log) {
        if (!entry.contains("violations")) continue;
        for (const auto& v : entry["violations"]) {
            text += std::to_string(entry.value("index", 0)) + " " + entry.value("path", std::string()) + ": " +
                    v.get<std::string>() + "\n";
        }
    }
    return text;
}

}  // namespace tvx::testkit
