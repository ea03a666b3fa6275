// The libmdb reader of a Jet 4 file. Only kromo-jetread and the fuzz target link it: libmdb
// trusts the file's pages, and a damaged file can make it follow a wild pointer, so the program
// itself never runs it.
#pragma once

#include <QByteArray>

#include "store/jet/tables.h"

namespace store::jet {

// Reads the tables through libmdb from the bytes of a whole Jet 4 file. Raises Error when the
// file lacks 日付 or スケジュール, is damaged, or holds a value that cannot be carried over.
// A file damaged in ways libmdb does not check can still crash it.
Tables readJetTables(QByteArray bytes);

}  // namespace store::jet
