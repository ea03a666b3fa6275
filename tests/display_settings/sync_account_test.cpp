// The account of 同期の設定 as typed: what is refused and why, where the user name comes from,
// and which password the connection check tries.
#include "display_settings/sync_account.h"

#include <gtest/gtest.h>

#include <QMap>

#include "support/testutil.h"

namespace {

TEST(TypedAccountTest, AnAccountIsReadFromTheAddressAndTheUserField) {
    const struct {
        const char* name;
        QString address, user;
        QString url, accountUser;
    } cases[] = {
        {"plain", QStringLiteral("https://dav.example/alice/cal/"), QStringLiteral("alice"),
         QStringLiteral("https://dav.example/alice/cal/"), QStringLiteral("alice")},
        {"user in the address alone", QStringLiteral("https://bob@dav.example/cal/"), QString(),
         QStringLiteral("https://dav.example/cal/"), QStringLiteral("bob")},
        {"the same user in both", QStringLiteral("https://bob@dav.example/cal/"),
         QStringLiteral("bob"), QStringLiteral("https://dav.example/cal/"), QStringLiteral("bob")},
    };
    for (const auto& c : cases) {
        const display_settings::TypedAccount typed =
            display_settings::typedAccount(c.address, c.user, true);
        ASSERT_TRUE(typed.account) << c.name << ": " << typed.refusal.toStdString();
        EXPECT_EQ(typed.account->url, c.url) << c.name;
        EXPECT_EQ(typed.account->user, c.accountUser) << c.name;
        EXPECT_TRUE(typed.account->automatic) << c.name;
        EXPECT_TRUE(typed.refusal.isEmpty()) << c.name;
    }
}

TEST(TypedAccountTest, AnAddressThatCannotBeKeptIsRefusedWithItsReason) {
    const struct {
        const char* name;
        QString address, user;
        QString refusal;
    } cases[] = {
        {"no http address", QStringLiteral("ftp://dav.example/cal/"), QString(),
         QStringLiteral(
             "カレンダーのアドレスを http:// または https:// で始めて入力してください。")},
        {"a password in it", QStringLiteral("https://bob:secret@dav.example/cal/"), QString(),
         QStringLiteral("アドレスにパスワードを含めないでください（アドレスは param.ini "
                        "に保存されます）。パスワードは「パスワード」の欄に入力してください。")},
        {"another user than the field", QStringLiteral("https://bob@dav.example/cal/"),
         QStringLiteral("alice"),
         QStringLiteral("アドレスのユーザー名「bob」と「ユーザー名」の欄の「alice」が違います。"
                        "どちらかに揃えてください。")},
    };
    for (const auto& c : cases) {
        const display_settings::TypedAccount typed =
            display_settings::typedAccount(c.address, c.user, false);
        EXPECT_FALSE(typed.account) << c.name;
        EXPECT_EQ(typed.refusal, c.refusal) << c.name;
    }
}

TEST(PasswordToCheckTest, TheTypedOneThenTheKeptOneThenTheRegisteredAccountsOnItsServer) {
    const settings::SyncSettings registered{QStringLiteral("https://dav.example/alice/cal/"),
                                            QStringLiteral("alice")};
    const settings::SyncSettings other{QStringLiteral("https://dav.example/alice/work/"),
                                       QStringLiteral("alice")};
    const auto account = [](const char* url, const char* user) {
        return settings::SyncSettings{QLatin1String(url), QLatin1String(user)};
    };
    const struct {
        const char* name;
        QString typed;
        settings::SyncSettings checked;
        bool otherKept;  // the keyring keeps a password for `other`
        QString expected;
    } cases[] = {
        {"typed", QStringLiteral("typed"), other, true, QStringLiteral("typed")},
        {"kept for the address", QString(), other, true, QStringLiteral("kept")},
        {"the server's root", QString(), account("https://dav.example/", "alice"), false,
         QStringLiteral("registered")},
        {"another user", QString(), account("https://dav.example/", "bob"), false, QString()},
        {"another port", QString(), account("https://dav.example:8443/", "alice"), false,
         QString()},
        {"another scheme", QString(), account("http://dav.example/", "alice"), false, QString()},
    };
    for (const auto& c : cases) {
        QMap<QString, QString> keyring{
            {settings::keyringKey(registered), QStringLiteral("registered")}};
        if (c.otherKept) keyring.insert(settings::keyringKey(other), QStringLiteral("kept"));
        const auto read = [&keyring](const QString& key) -> std::optional<QString> {
            if (!keyring.contains(key)) return std::nullopt;
            return keyring.value(key);
        };
        EXPECT_EQ(display_settings::passwordToCheck(c.typed, c.checked, registered, read),
                  c.expected)
            << c.name;
    }
}

}  // namespace
