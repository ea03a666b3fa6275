// param.ini and the in-memory Settings: reading, first creation and rewriting.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

#include "platform/platform.h"

namespace settings {

struct Settings {
    QString bc, tc, tl, rd, bl, tm;
    // Numbers 1 to 4 at indexes 1 to 4 (index 0 unused); number 4 is a copy of tc.
    std::array<QString, 5> flagColor;
    QString disp, tim, sort;
    QString path;
    QString x, y, h, w;
    int refreshSeconds = 0;
};

// Reads the text of a param.ini into `s`: every key line and the line after it, whatever the
// line ends (CR LF, LF or CR) and with or without a byte-order mark. Fields whose key is
// missing keep what they held; nothing is written anywhere.
void readSettings(const QByteArray& bytes, Settings& s);

// The Settings of a first start without パラム: the defaults filedata writes, "[sort]" "0", and
// the database path in `folder`.
Settings defaultSettings(const QString& folder);

// A field whose key is missing from param.ini stays empty; the other folders read it through
// these, which give the default that filedata writes.
QString colorOrDefault(const QString& value, const char* key);
QString dispOrDefault(const Settings& s);

// One replacement for pamwrite: the key line (with its brackets) and the new value line made
// from the old one (a writer may hand the old line back unchanged).
struct Replacement {
    QString keyLine;
    std::function<QString(const QString& oldValue)> newValue;
};

// Rewrites param.ini in `folder` through dum.ini: every occurrence of each replaced key gets
// its new value line, keys not in the file are not added, `append` lines go at the end (but
// before a last key line that has no value line, which they would otherwise give one), every
// line ends with CR LF. dum.ini is written whole and flushed, then renamed over param.ini.
// Raises platform::FileError on failure, leaving param.ini unchanged; a new value or appended
// line holding a CR or LF (a file name may) is such a failure, since it would split its line.
void pamwrite(const QString& folder, const std::vector<Replacement>& replacements,
              const QStringList& append = {});

// Writes a new param.ini in `folder`, from table パラム of the folder's data.mdb or else from
// the defaults. Raises platform::FileError when the file cannot be written.
void filedata(const QString& folder);
// The same, telling the user through `notify` what opening the database has to say (the
// conversion of an old file).
void filedata(const QString& folder, const std::function<void(const QString&)>& notify);

// The timer interval pamset chose: 0 (stopped) when tim is "0" or no tim of "0" to "7",
// else 30 ms.
int timerIntervalFor(const QString& tim);
// refreshSeconds for a tim of "0" to "7"; 0 for any other text.
int refreshSecondsFor(const QString& tim);

}  // namespace settings
