// Passwords of servers, kept in the desktop's keyring (the Secret Service) and nowhere else:
// never in param.ini, the database or any other file of ours.
#pragma once

#include <QString>
#include <optional>

namespace platform {

// The password stored under `key`, or nothing when there is none or no keyring answers;
// `error` (when given) then says why, in Japanese. Waits at most `timeoutMs` for the keyring.
std::optional<QString> readPassword(const QString& key, QString* error = nullptr,
                                    int timeoutMs = 10000);
// Stores `password` under `key`; false (with `error`) when no keyring takes it.
bool writePassword(const QString& key, const QString& password, QString* error = nullptr,
                   int timeoutMs = 10000);

}  // namespace platform
