#pragma once
// Helpers shared by the chip-protocol tests: temporary folders, the OpenSSL command line,
// file I/O and hex literals.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/bytes.h"
#include "platform/nfc/iso7816_tag.h"
#include "testkit/files.h"

namespace tvx::test {

inline Bytes hex(std::string_view text) { return platform::fromHex(text); }

// The parts one after another.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tvx-chip-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs a shell command; returns its standard output, fails the test on a non-zero status.
inline std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "popen failed: " << command;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

using testkit::readFile;
using testkit::writeFile;

// A tag whose answers come from a function (which may forward to another tag and alter the
// answer); completes synchronously.
class FunctionTag : public platform::ISO7816Tag {
public:
    using Handler = std::function<Result<platform::ApduResponse>(const platform::Apdu&)>;
    explicit FunctionTag(Handler handler) : handler_(std::move(handler)) {}
    void sendCommand(const platform::Apdu& apdu, Completion completion) override {
        sent.push_back(apdu);
        completion(handler_(apdu));
    }
    std::vector<platform::Apdu> sent;

private:
    Handler handler_;
};

// The answer of `tag` to `apdu`, for tags that complete synchronously.
inline Result<platform::ApduResponse> exchange(platform::ISO7816Tag& tag, const platform::Apdu& apdu) {
    std::optional<Result<platform::ApduResponse>> out;
    tag.sendCommand(apdu, [&](Result<platform::ApduResponse> r) { out = std::move(r); });
    return std::move(*out);
}

// The value a synchronous completion delivered.
template <class T>
struct Captured {
    std::optional<Result<T>> result;
    std::function<void(Result<T>)> sink() {
        return [this](Result<T> r) { result = std::move(r); };
    }
};

}  // namespace tvx::test
