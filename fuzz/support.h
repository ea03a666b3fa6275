// What the fuzz entries share: a failed check that stops the run, a per-process temporary
// folder, and a small reader that turns fuzz bytes into values. The fakes at the platform seams
// are the tests' own (tests/support/fakes.h).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace fuzz {

// Reports `what` on stderr and aborts, so that libFuzzer keeps the input as a crash and a
// replay stops with a failure.
[[noreturn]] void fail(const char* what);
inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// A temporary folder made once per process and removed at its end.
const QString& scratchFolder();

// The file's bytes (empty when it cannot be read) and a whole write; a write that fails
// aborts, since the entry could not do its work.
QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);
// The names in `folder`, sorted.
QStringList entries(const QString& folder);

// The lines of a text file as param.ini's readers see them (a byte-order mark dropped, lines
// ended by CR LF, LF or CR), each ended with CR LF.
QByteArray normalised(const QByteArray& bytes);
// `text` (lines ended with CR LF) with `lines` added at its end, and with them added before its
// last line: rewriteSettingsFile puts appended lines before a last key line that has no value line.
QByteArray appendedAtEnd(const QByteArray& text, const QByteArray& lines);
QByteArray appendedBeforeLast(const QByteArray& text, const QByteArray& lines);
// True when every line break of `bytes` is a CR LF and the text ends with one (or is empty).
bool allCrlf(const QByteArray& bytes);

// Takes values from the front of the fuzz bytes; past the end every read gives zero or empty.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    std::uint8_t byte();
    // Up to `max` bytes, the count taken from the next byte.
    QByteArray bytes(std::size_t max);
    // A text of up to `max` UTF-16 units taken from pairs of bytes, so that lone surrogates and
    // any other unit can appear.
    QString units(std::size_t max);
    // One of `choices` (null-terminated texts), or, one time in eight, some bytes as UTF-8.
    QString pick(const char* const* choices, std::size_t count, std::size_t max = 8);
    QByteArray rest();

  private:
    const std::uint8_t* p_;
    std::size_t n_;
};

}  // namespace fuzz
