// The one-time conversion of an existing Jet data.mdb into a database of ours, keeping the
// original file beside it.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "store/database.h"

namespace store::jet {

enum class Format { NotJet, Jet3, Jet4 };

// What a file's first page declares: "Standard Jet DB" at offset 4 and the version byte at
// 0x14 (0 Jet 3, 1 Jet 4). NotJet for anything else, a later format (ACE), a missing file
// or one too short to hold the signature.
Format detect(const QString& path);

// The database password kept in the header of a Jet 4 file (its first page, at least 0x98
// bytes): an empty text when the file has none, nothing when the header is too short.
std::optional<QString> jet4Password(const QByteArray& firstPage);

// Called with the name of each step of a conversion ("read", "temp", "copy") just
// before the step's result is kept; a hook that raises Error makes the conversion fail there.
using StepHook = std::function<void(const char* step)>;

// The rows of the three tables, columns in the order the conversion writes them; パラム is empty
// when the file has none.
struct Tables {
    std::vector<Params> days, schedule, param;
};

// Reads the tables through libmdb from the bytes of a whole Jet 4 file. Raises Error when the
// file lacks 日付 or スケジュール, is damaged, or holds a value that cannot be carried over.
// A file damaged in ways libmdb does not check can still crash it, so convert never calls this
// in its own process: kromo-jetread does, and the fuzz target does so to reach libmdb directly.
Tables readJetTables(QByteArray bytes);

// The form kromo-jetread writes its result in, which convert reads back and checks whole.
QByteArray encodeTables(const Tables& tables);

// Tests only: the reader program convert runs instead of kromo-jetread (empty: the usual one).
void setReaderProgramForTests(const QString& path);

// Converts the Jet file at `path` into a database of ours keyed with `password`:
// the tables 日付, スケジュール and パラム are read whole (IDs kept) by kromo-jetread, written into
// a temporary file of the same folder, the original is copied to a free name (the file name with
// ".jet" appended, else ".1.jet", ".2.jet", ...), then the new file is renamed over `path`.
// Returns the file name (without folder) of the kept copy.
// Raises Error, with `path` left exactly as it was and no temporary file or copy left behind,
// when the file's password differs from `password` (the message of a wrong password), when
// it lacks 日付 or スケジュール or is damaged, or the reader fails in any way (crash, timeout,
// output cut short) (the message of a file that is no database), when
// it is a Jet 3 file, or when a file cannot be written.
QString convert(const QString& path, const QString& password, const StepHook& hook = {});

// The message shown once after a conversion; `keptName` is convert's result.
QString convertedMessage(const QString& keptName);

}  // namespace store::jet
