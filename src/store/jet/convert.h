// The one-time conversion of an existing Jet data.mdb into a database of ours, keeping the
// original file beside it. The tables are read by kromo-jetread in a process of its own; the
// program only reads the file's bytes, copies them and, at the very end, renames the new file
// over the old one.
#pragma once

#include <QString>
#include <functional>

#include "store/jet/header.h"

namespace store::jet {

// Called with the name of each step of a conversion ("read", "temp", "copy") just
// before the step's result is kept; a hook that raises Error makes the conversion fail there.
using StepHook = std::function<void(const char* step)>;

// Converts the Jet file at `path` into a database of ours keyed with `password`:
// the tables 日付, スケジュール and パラム are read whole (IDs kept) by kromo-jetread, written into
// a temporary file of the same folder, the original is copied to a free name (the file name with
// ".jet" appended, else ".1.jet", ".2.jet", ...; a copy already there that holds exactly the
// original's bytes, left by a conversion cut off before its end, is used again instead), then
// the new file is renamed over `path`. Returns the file name (without folder) of the kept copy.
// Raises Error, with `path` left exactly as it was and no temporary file or new copy left
// behind, when the file's password differs from `password` (the message of a wrong password),
// when it lacks 日付 or スケジュール, is damaged or larger than kMaxJetBytes, or the reader fails
// in any way (crash, timeout, output cut short) (the message of a file that is no database),
// when it is a Jet 3 file, or when a file cannot be written.
QString convert(const QString& path, const QString& password, const StepHook& hook = {});

// The message shown once after a conversion; `keptName` is convert's result.
QString convertedMessage(const QString& keptName);

}  // namespace store::jet
