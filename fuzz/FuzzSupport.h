#pragma once

// What every fuzz target shares: turning the fuzzer's bytes into texts and stopping loudly.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

// A broken property is a crash, so that libFuzzer keeps the input that shows it.
inline void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Any sequence of UTF-16 units, unpaired surrogates included: what a JSON string can carry.
inline QString utf16(const uint8_t* data, size_t size) {
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, size / 2 * 2);
    return text;
}

// A text from the fuzzer's bytes: after a first byte that is even, the rest as UTF-8 (easy to reach
// keywords and names); after an odd one, as raw UTF-16 (any unit, unpaired surrogates included).
inline QString text(const uint8_t* data, size_t size) {
    if (size == 0)
        return {};
    if (data[0] % 2 == 0)
        return QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    return utf16(data + 1, size - 1);
}

// Whether the text is valid UTF-16: no surrogate cut from its partner.
inline bool wholePairs(QStringView text) {
    return text.isValidUtf16();
}

} // namespace fuzz
