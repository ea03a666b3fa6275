// What the user is told when the database fails: one text per kind of failure, used by
// start-up, the settings window and the Jet conversion alike.
#pragma once

#include <QString>

#include "store/database.h"

namespace store {

// The file at the stored path is missing.
inline const QString kNoDatabaseMessage =
    QStringLiteral("data.mdbが指定フォルダにありません。設定してください。");
// A file is there, but it is no database of this program or has another password.
inline const QString kNotOursMessage = QStringLiteral(
    "指定されたdata.mdbはこのプログラムのデータベースではないか、パスワードが違います。"
    "設定してください。");
// A file made by a later version of this program, which this one must not change.
inline const QString kNewerMessage = QStringLiteral(
    "指定されたdata.mdbはこのプログラムより新しい版で作られたため、開けません。"
    "新しい版のプログラムを使ってください。");
// A file whose schema holds code this program did not put there, which it will not run.
inline const QString kForeignMessage = QStringLiteral(
    "指定されたdata.mdbには、このプログラムが作っていない定義（ビューまたはトリガー）があるため、"
    "開けません。設定してください。");
inline const QString kReadFailedMessage = QStringLiteral("データベースを読み込めませんでした。");
inline const QString kWriteFailedMessage = QStringLiteral("データベースに書き込めませんでした。");

// The text for a failure of `kind`.
inline QString messageFor(Error::Kind kind) {
    switch (kind) {
        case Error::Kind::Missing:
            return kNoDatabaseMessage;
        case Error::Kind::NotOurs:
            return kNotOursMessage;
        case Error::Kind::Write:
            return kWriteFailedMessage;
        case Error::Kind::Newer:
            return kNewerMessage;
        case Error::Kind::Foreign:
            return kForeignMessage;
        case Error::Kind::Read:
            break;
    }
    return kReadFailedMessage;
}

}  // namespace store
