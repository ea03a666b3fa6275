// The first page of a Jet file: which format it declares and the database password its header
// keeps under two masks. Plain byte work, safe on any input; libmdb is not involved.
#pragma once

#include <QByteArray>
#include <QString>

namespace store::jet {

enum class Format { NotJet, Jet3, Jet4 };

constexpr qsizetype kVersionOffset = 0x14;
constexpr qsizetype kJet4PageSize = 4096;
// A Jet file is at most 2 GiB; a larger file is refused unread.
constexpr qint64 kMaxJetBytes = qint64{2} << 30;

// Whether `bytes` begin with the signature "Standard Jet DB" at offset 4.
bool hasJetSignature(const QByteArray& bytes);

// What a file's first page declares: "Standard Jet DB" at offset 4 and the version byte at
// 0x14 (0 Jet 3, 1 Jet 4). NotJet for anything else, a later format (ACE), a missing file,
// no regular file (a FIFO is not waited on) or one too short to hold the signature.
Format detect(const QString& path);

// Whether the header of a Jet 4 file lets `password` in: the file has no password, or exactly
// this one. False for a header too short to tell.
bool passwordOpens(const QByteArray& firstPage, const QString& password);

}  // namespace store::jet
