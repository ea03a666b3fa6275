// A database file the program has not opened before is first opened by kromo-dbcheck, in a
// process of its own: a file crafted to crash the database engine then only fails the check,
// where it would otherwise take the program down at every start.
//
// "Opened before" is a record in the program folder, the file checked.dat: the identity and
// state (device, inode, size, times) of the one file the program last closed cleanly. A file
// that matches it is opened at once; any other file (a new path, a file changed or replaced
// since, a run that ended in a crash) is checked first. checked.dat is written atomically; a
// damaged or missing one only means the next opening is checked.
#pragma once

#include <QString>

namespace store {

// Keeps checked.dat in `folder` (the program folder) from now on. Until it is called nothing
// is checked: tools and tests that open their own files run no helper.
void keepCheckRecordIn(const QString& folder);

// Whether `path` may be opened in this process: it is the file last closed cleanly, unchanged,
// or kromo-dbcheck opened it and exited normally. True when no record folder is set.
bool safeToOpen(const QString& path);

// Whether `path` is, unchanged, the file last closed cleanly (its record in checked.dat).
// Such a file was checked whole when it was opened and nothing has written it since, so the
// opening need not read every page again. False when no record folder is set.
bool knownUnchanged(const QString& path);

// The identity (device and inode) of the file at `path`, taken when it is opened; empty when
// there is none.
QByteArray fileIdentity(const QString& path);

// Notes `path`, as it is now, as the file closed cleanly, when it is still the file of
// `identity` (one replaced while it was open is not the file that was closed). Never raises: a
// record that cannot be written only costs one check at the next start.
void recordCleanClose(const QString& path, const QByteArray& identity);

}  // namespace store
