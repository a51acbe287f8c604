/*
 * Builds a multipart form body in one growing byte buffer. Every part starts with "--" and the
 * boundary plus its disposition headers and ends with CR LF. File data is either copied in or
 * written in place by a caller's fill function. finish appends the closing delimiter.
 */
#include "network/multipart.h"

namespace tvx {

void MultipartFormBody::appendField(std::string_view name, std::string_view value) {
    append("--");
    append(boundary);
    append("\r\nContent-Disposition: form-data; name=\"");
    append(name);
    append("\"\r\n\r\n");
    append(value);
    append("\r\n");
}

void MultipartFormBody::appendFileHeader(std::string_view name, std::string_view fileName,
                                         std::string_view mimeType) {
    append("--");
    append(boundary);
    append("\r\nContent-Disposition: form-data; name=\"");
    append(name);
    append("\"; filename=\"");
    append(fileName);
    append("\"\r\nContent-Type: ");
    append(mimeType);
    append("\r\n\r\n");
}

void MultipartFormBody::appendFile(std::string_view name, std::string_view fileName, std::string_view mimeType,
                                   ByteView data) {
    appendFileHeader(name, fileName, mimeType);
    body.insert(body.end(), data.begin(), data.end());
    append("\r\n");
}

bool MultipartFormBody::appendFile(std::string_view name, std::string_view fileName, std::string_view mimeType,
                                   std::size_t size, const std::function<bool(std::uint8_t*)>& fill) {
    // The offset is taken before the header, so a failed fill removes both the header and the
    // reserved bytes and leaves the body exactly as it was.
    const std::size_t start = body.size();
    appendFileHeader(name, fileName, mimeType);
    const std::size_t at = body.size();
    body.resize(at + size);
    if (!fill(body.data() + at)) {
        body.resize(start);
        return false;
    }
    append("\r\n");
    return true;
}

Bytes MultipartFormBody::finish() {
    append("--");
    append(boundary);
    append("--\r\n");
    // The buffer is moved out, so after finish this object no longer holds the body.
    return std::move(body);
}

}  // namespace tvx
