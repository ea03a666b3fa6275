// The settings of synchronisation with a calendar server in param.ini: the collection's
// address "[dav]", the user name "[davuser]" and automatic synchronisation with the
// auto-refresh "[davauto]" ("1" on). A first start writes none of them; registering adds them.
// The password is never among them: it lives in the keyring (platform/keyring.h).
#pragma once

#include <QByteArray>
#include <QString>

#include "settings/param_keys.h"

namespace settings {

struct SyncSettings {
    QString url;
    QString user;
    bool automatic = false;
    friend bool operator==(const SyncSettings&, const SyncSettings&) = default;
};

// The three keys read from the text of a param.ini; a missing key leaves its field empty
// (automatic off).
SyncSettings readSyncSettings(const QByteArray& ini);
// The same from Settings loaded by pamset.
SyncSettings fromSettings(const Settings& s);

// Rewrites param.ini in `folder` with the three values: a key in the file gets its new
// value line, a missing one is appended with its value. Raises platform::FileError, leaving
// param.ini unchanged.
void writeSyncSettings(const QString& folder, const SyncSettings& s);

// The collection's address as the user typed it, with the "/" a collection ends in and without
// any user name or password written into it; empty when it is no http or https address.
QString collectionAddress(const QString& text);

// The same address with what was written before its "@": a user name given there, and whether
// a password was. param.ini, which keeps the address, is no place for a password.
struct CollectionAddress {
    QString url;   // as collectionAddress gives it
    QString user;  // empty when the address named none
    bool password = false;
};
CollectionAddress splitCollectionAddress(const QString& text);

// Where the keyring keeps the password of this account.
QString keyringKey(const SyncSettings& s);

}  // namespace settings
