// Passwords of servers, kept in the desktop's keyring (the Secret Service) and nowhere else:
// never in param.ini, the database or any other file of ours.
#pragma once

#include <QString>

#include "common/status.h"

namespace platform {

// The password stored under `key`; NotFound when there is none, Unavailable when no keyring
// answers or takes the request, each with the words for the user. Waits at most `timeoutMs`
// for the keyring.
common::Result<QString> readPassword(const QString& key, int timeoutMs = 10000);
// Stores `password` under `key`; fails as readPassword does when no keyring takes it.
common::Status writePassword(const QString& key, const QString& password, int timeoutMs = 10000);

}  // namespace platform
