// The settings of synchronisation with a calendar server in param.ini: the collection's
// address "[dav]", the user name "[davuser]" and automatic synchronisation with the
// auto-refresh "[davauto]" ("1" on), and for each colour of the appointments "[dav1]" to "[dav4]"
// the calendar it is bound to. A first start writes none of them; registering adds them, a
// colour's key only once that colour is bound.
// The password is never among them: it lives in the keyring (platform/keyring.h).
#pragma once

#include <QByteArray>
#include <QString>
#include <array>

#include "common/status.h"
#include "settings/param_keys.h"

namespace settings {

// The value of a colour's key that keeps its appointments on this machine only.
inline const QString kNoCalendar = QStringLiteral("none");

struct SyncSettings {
    QString url;
    QString user;
    bool automatic = false;
    // Index 1 to 4, the colours' calendars as Settings::calendarOfColor holds them: empty for the
    // collection `url`, kNoCalendar, or a calendar's address.
    std::array<QString, 5> colors = {};
    friend bool operator==(const SyncSettings&, const SyncSettings&) = default;
};

// The keys read from the text of a param.ini; a missing key leaves its field empty (automatic
// off, every colour with the collection `url`).
SyncSettings readSyncSettings(const QByteArray& ini);
// The same from Settings loaded by loadSettings.
SyncSettings fromSettings(const Settings& s);

// Rewrites param.ini in `folder` with the values: a key in the file gets its new value line, a
// missing one is appended with its value; a colour's key is appended only when the colour is
// bound (a missing key already means the collection `url`). Fails as rewriteSettingsFile does,
// leaving param.ini unchanged.
common::Status writeSyncSettings(const QString& folder, const SyncSettings& s);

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
