// Runs a fuzz harness without libFuzzer: every file named on the command line, and every file
// inside a folder named there, is handed to the harness once; with no arguments it gets one empty
// input. Builds without clang compile every harness with this driver, so none falls out of date.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void runFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // As under libFuzzer, an empty input still comes with a valid pointer.
    bytes.reserve(1);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) runFile(file);
            inputs += files.size();
        } else {
            runFile(path);
            ++inputs;
        }
    }
    if (argc < 2) {
        const std::uint8_t none = 0;
        LLVMFuzzerTestOneInput(&none, 0);
        ++inputs;
    }
    std::cout << "ran " << inputs << " input(s)\n";
    return 0;
}
