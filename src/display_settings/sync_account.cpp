// Reading the typed account of 同期の設定, and choosing the password its check tries.
#include "display_settings/sync_account.h"

#include <QUrl>

namespace {

const QString kNoAddress =
    QStringLiteral("カレンダーのアドレスを http:// または https:// で始めて入力してください。");
const QString kPasswordInAddress = QStringLiteral(
    "アドレスにパスワードを含めないでください（アドレスは param.ini に保存されます）。"
    "パスワードは「パスワード」の欄に入力してください。");
const QString kOtherUser = QStringLiteral(
    "アドレスのユーザー名「%1」と「ユーザー名」の欄の「%2」が違います。どちらかに揃えてください。");

}  // namespace

namespace display_settings {

TypedAccount typedAccount(const QString& typedAddress, const QString& typedUser, bool automatic) {
    const settings::CollectionAddress address = settings::splitCollectionAddress(typedAddress);
    if (address.url.isEmpty()) return {std::nullopt, kNoAddress};
    if (address.password) return {std::nullopt, kPasswordInAddress};
    // A user name written into the address is the account's, taken out of the address.
    QString user = typedUser;
    if (!address.user.isEmpty()) {
        if (!user.isEmpty() && user != address.user)
            return {std::nullopt, kOtherUser.arg(address.user, user)};
        user = address.user;
    }
    return {settings::SyncSettings{address.url, user, automatic}, QString()};
}

QString passwordToCheck(const QString& typed, const settings::SyncSettings& s,
                        const settings::SyncSettings& registered, const KeyringReader& keyring) {
    QString password = typed;
    // An empty field checks the password already kept for this account.
    if (password.isEmpty()) password = keyring(settings::keyringKey(s)).value_or(QString());
    // Another address of the registered account's server (its root, to list its calendars)
    // checks with the registered account's password.
    const QUrl address(s.url);
    const QUrl registeredUrl(registered.url);
    if (password.isEmpty() && !registered.url.isEmpty() && registered.user == s.user &&
        registeredUrl.scheme() == address.scheme() && registeredUrl.host() == address.host() &&
        registeredUrl.port() == address.port())
        password = keyring(settings::keyringKey(registered)).value_or(QString());
    return password;
}

}  // namespace display_settings
