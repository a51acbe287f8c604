#pragma once
// Whole files as bytes, for tests that hand files to the system or to command-line tools.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/foundation/bytes.h"

namespace tvx::testkit {

// The file's bytes; a file that cannot be read gives none.
inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's contents with `data`.
inline void writeFile(const std::filesystem::path& path, ByteView data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace tvx::testkit
