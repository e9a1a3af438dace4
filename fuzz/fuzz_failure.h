#pragma once

#include <QByteArrayView>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tolva::fuzz {

// The bytes with every one outside printable ASCII as \xHH, so what broke can
// be read off the message.
inline std::string printable(QByteArrayView bytes) {
    std::string out;
    for (const char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
            out += escaped;
        }
    }
    return out;
}

// Tells what broke on which input (`inputName`, "payload" or "text") and stops.
[[noreturn]] inline void fail(const char* what, const std::string& detail, const char* inputName,
                              QByteArrayView input) {
    std::fprintf(stderr, "%s: %s\n%s (%lld bytes): %s\n", what, detail.c_str(), inputName,
                 static_cast<long long>(input.size()), printable(input).c_str());
    std::abort();
}

} // namespace tolva::fuzz
