// The account 同期の設定 checks and registers, read from what the user typed, and the password
// its connection check tries: rules of the window without the window.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "settings/sync_settings.h"

namespace display_settings {

struct TypedAccount {
    std::optional<settings::SyncSettings> account;
    QString refusal;  // why there is none, in the words the user reads
};

// The account as typed: the address without any user part, and the user name the address held
// or else `user`. None, and the refusal said, when the address is no http or https address,
// holds a password, or names another user than `user`.
TypedAccount typedAccount(const QString& address, const QString& user, bool automatic);

// Reads the password the keyring keeps under a key; nothing when it keeps none.
using KeyringReader = std::function<std::optional<QString>(const QString& key)>;

// The password the connection check of `s` tries: `typed`; when that is empty, the one the
// keyring keeps for `s`; when there is none either and `s` is another address of the registered
// account's server (its root, to list its calendars) with the same user, the registered
// account's. Empty when there is none at all.
QString passwordToCheck(const QString& typed, const settings::SyncSettings& s,
                        const settings::SyncSettings& registered, const KeyringReader& keyring);

}  // namespace display_settings
