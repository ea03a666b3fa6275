// Unmasking a Jet 4 header. The RC4 here hides fields only; it protects nothing and is undone,
// never relied on.
#include "store/jet/header.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/textfile.h"

namespace store::jet {

namespace {

constexpr qsizetype kMaskedStart = 0x18;
constexpr qsizetype kMaskedLength = 128;
constexpr qsizetype kPasswordOffset = 0x42;
constexpr qsizetype kPasswordLength = 40;
constexpr qsizetype kCreatedOffset = 0x72;

// The keystream of RC4, which Jet 4 uses only to hide its header fields; it protects nothing
// here and is undone, never relied on.
void rc4Unmask(const unsigned char* key, std::size_t keyLength, unsigned char* data,
               std::size_t length) {
    std::array<unsigned char, 256> s{};
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<unsigned char>(i);
    std::size_t j = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        j = (j + s[i] + key[i % keyLength]) & 0xff;
        std::swap(s[i], s[j]);
    }
    std::size_t a = 0;
    std::size_t b = 0;
    for (std::size_t k = 0; k < length; ++k) {
        a = (a + 1) & 0xff;
        b = (b + s[a]) & 0xff;
        std::swap(s[a], s[b]);
        data[k] ^= s[(s[a] + s[b]) & 0xff];
    }
}

bool allZero(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// The 40 bytes a Jet 4 header holds for `password`: UTF-16LE padded with zeros; nothing when
// it does not fit.
std::optional<QByteArray> passwordField(const QString& password) {
    if (password.size() * 2 > kPasswordLength) return std::nullopt;
    QByteArray field(kPasswordLength, '\0');
    for (qsizetype i = 0; i < password.size(); ++i) {
        const char16_t u = password[i].unicode();
        field[2 * i] = static_cast<char>(u & 0xff);
        field[2 * i + 1] = static_cast<char>(u >> 8);
    }
    return field;
}

// The password area after both masks, or nothing when the header is too short.
std::optional<QByteArray> unmaskedPasswordField(const QByteArray& firstPage) {
    if (firstPage.size() < kMaskedStart + kMaskedLength) return std::nullopt;
    std::array<unsigned char, kMaskedLength> area{};
    std::memcpy(area.data(), firstPage.constData() + kMaskedStart, area.size());
    const unsigned char key[] = {0xc7, 0xda, 0x39, 0x6b};
    rc4Unmask(key, sizeof key, area.data(), area.size());

    unsigned char* field = area.data() + (kPasswordOffset - kMaskedStart);
    // A header whose field is zero before the second mask is taken as having no password as
    // well: the date mask would turn it into noise that matches no password.
    if (allZero(field, kPasswordLength)) return QByteArray(kPasswordLength, '\0');

    double created = 0;
    std::memcpy(&created, area.data() + (kCreatedOffset - kMaskedStart), sizeof created);
    // The whole-number part of the creation date, as the 4 bytes of a little-endian integer.
    // A damaged header may hold any double; the cast must not overflow.
    quint32 whole = 0;
    if (created > -2147483648.0 && created < 4294967296.0)
        whole = static_cast<quint32>(static_cast<qint64>(created));
    const unsigned char mask[4] = {static_cast<unsigned char>(whole & 0xff),
                                   static_cast<unsigned char>((whole >> 8) & 0xff),
                                   static_cast<unsigned char>((whole >> 16) & 0xff),
                                   static_cast<unsigned char>((whole >> 24) & 0xff)};
    for (qsizetype i = 0; i < kPasswordLength; ++i) field[i] ^= mask[i % 4];
    return QByteArray(reinterpret_cast<const char*>(field), kPasswordLength);
}

}  // namespace

bool hasJetSignature(const QByteArray& bytes) {
    return bytes.mid(4, 16) == QByteArray("Standard Jet DB\0", 16);
}

bool passwordOpens(const QByteArray& firstPage, const QString& password) {
    const auto stored = unmaskedPasswordField(firstPage);
    if (!stored) return false;
    if (allZero(reinterpret_cast<const unsigned char*>(stored->constData()),
                static_cast<std::size_t>(stored->size())))
        return true;
    const auto wanted = passwordField(password);
    return wanted && *stored == *wanted;
}

Format detect(const QString& path) {
    // Only a regular file is looked into; a FIFO named as the database must not hang the start.
    const auto file = platform::openRegular(path, std::numeric_limits<qint64>::max());
    if (!file) return Format::NotJet;
    QByteArray head(kVersionOffset + 1, '\0');
    qsizetype got = 0;
    while (got < head.size()) {
        const ssize_t n =
            ::read(file->fd, head.data() + got, static_cast<size_t>(head.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    ::close(file->fd);
    if (got < head.size() || !hasJetSignature(head)) return Format::NotJet;
    switch (head[kVersionOffset]) {
        case 0:
            return Format::Jet3;
        case 1:
            return Format::Jet4;
        default:
            return Format::NotJet;
    }
}

}  // namespace store::jet
