// The shared pieces of the fuzz entries.
#include "fuzz/support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Gives the fuzz entries their failure exit, scratch files, expected texts and input values. A
// Reader walks the input once, its pointer and remaining count moving together, and the other
// reads build on byte, except rest, which takes what is left. The text helpers are chained:
// normalised gives CR LF lines, and the two append functions rely on that form to predict a
// rewritten file.
void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

const QString& scratchFolder() {
    static QTemporaryDir* dir = [] {
        // Left to the end of the process: the folder outlives every entry's static state.
        auto* d = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/kromo-fuzz-XXXXXX"));
        check(d->isValid(), "no temporary folder");
        std::atexit([] { QDir(scratchFolder()).removeRecursively(); });
        return d;
    }();
    static const QString path = dir->path();
    return path;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot open a scratch file");
    check(f.write(bytes) == bytes.size(), "cannot write a scratch file");
}

QStringList entries(const QString& folder) {
    // Hidden names are listed too, so a leftover dot file also fails a comparison with the
    // expected names.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

QByteArray normalised(const QByteArray& in) {
    QByteArray bytes = in;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QByteArray out;
    QByteArray line;
    bool open = false;  // a line has started and not ended yet
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            out += line + "\r\n";
            line.clear();
            open = false;
            // A CR LF pair is one line end, so its LF is skipped; "\n\r" still gives two.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
            open = true;
        }
    }
    // An unfinished last line gets its ending here: "a\n\nb" becomes "a\r\n\r\nb\r\n".
    if (open) out += line + "\r\n";
    return out;
}

QByteArray appendedAtEnd(const QByteArray& text, const QByteArray& lines) {
    return text + lines;
}

QByteArray appendedBeforeLast(const QByteArray& text, const QByteArray& lines) {
    if (text.isEmpty()) return lines;
    // Starting at size - 3 passes over the final CR LF. For "a\r\nb\r\n" the search starts at 3
    // and finds 1, so the cut is at 3, before "b"; for "a\r\n" it finds nothing and the cut is 0.
    const qsizetype before = text.lastIndexOf("\r\n", text.size() - 3);
    const qsizetype cut = before < 0 ? 0 : before + 2;
    return text.left(cut) + lines + text.mid(cut);
}

bool allCrlf(const QByteArray& b) {
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (b[i] == '\r' && (i + 1 >= b.size() || b[i + 1] != '\n')) return false;
        if (b[i] == '\n' && (i == 0 || b[i - 1] != '\r')) return false;
    }
    return b.isEmpty() || b.endsWith("\r\n");
}

std::uint8_t Reader::byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
}

QByteArray Reader::bytes(std::size_t max) {
    // With max 8, a count byte of 20 asks for 20 % 9 = 2 bytes; a count beyond what is left is cut
    // down to it.
    std::size_t len = byte() % (max + 1);
    if (len > n_) len = n_;
    QByteArray out(reinterpret_cast<const char*>(p_), static_cast<qsizetype>(len));
    p_ += len;
    n_ -= len;
    return out;
}

QString Reader::units(std::size_t max) {
    const std::size_t len = byte() % (max + 1);
    QString out;
    for (std::size_t i = 0; i < len && n_ >= 2; ++i) {
        // The low byte comes first: 0x41 then 0x00 gives "A". A single byte left at the end is not
        // used.
        const char16_t lo = byte();
        const char16_t hi = byte();
        out += QChar(static_cast<char16_t>(lo | (hi << 8)));
    }
    return out;
}

QString Reader::pick(const char* const* choices, std::size_t count, std::size_t max) {
    const std::uint8_t b = byte();
    // The low three bits choose between table and free bytes, the rest the entry: 16 gives
    // choices[2] when there are five. An exhausted reader yields 0 and so the first choice.
    if (b % 8 == 7) return QString::fromUtf8(bytes(max));
    return QString::fromUtf8(choices[(b / 8) % count]);
}

QByteArray Reader::rest() {
    QByteArray out(reinterpret_cast<const char*>(p_), static_cast<qsizetype>(n_));
    p_ += n_;
    n_ = 0;
    return out;
}

}  // namespace fuzz
