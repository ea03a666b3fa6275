// Reading and registering the synchronisation settings.
#include "settings/sync_settings.h"

#include <QStringList>
#include <vector>

#include "platform/textfile.h"
#include "settings/settings.h"

namespace settings {

namespace {

const char* const kUrl = "[dav]";
const char* const kUser = "[davuser]";
const char* const kAuto = "[davauto]";

}  // namespace

SyncSettings readSyncSettings(const QByteArray& ini) {
    SyncSettings s;
    const QList<QByteArray> lines =
        QByteArray(ini).replace("\r\n", "\n").replace('\r', '\n').split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& key = lines[i];
        const QString value = QString::fromUtf8(lines[i + 1]);
        if (key == kUrl)
            s.url = value;
        else if (key == kUser)
            s.user = value;
        else if (key == kAuto)
            s.automatic = value == QLatin1String("1");
        else
            continue;
        ++i;  // a value line is never read as a key line
    }
    return s;
}

void writeSyncSettings(const QString& folder, const SyncSettings& s) {
    const std::optional<QByteArray> old =
        platform::readFile(folder + QStringLiteral("/param.ini"), settings::kMaxIniBytes);
    const QByteArray text = old.value_or(QByteArray());
    const QString values[] = {s.url, s.user,
                              s.automatic ? QStringLiteral("1") : QStringLiteral("0")};
    const char* const keys[] = {kUrl, kUser, kAuto};
    std::vector<Replacement> replace;
    QStringList append;
    const QList<QByteArray> lines =
        QByteArray(text).replace("\r\n", "\n").replace('\r', '\n').split('\n');
    for (int k = 0; k < 3; ++k) {
        const QString value = values[k];
        if (lines.contains(keys[k]))
            replace.push_back(
                {QString::fromLatin1(keys[k]), [value](const QString&) { return value; }});
        else
            append << QString() << QString::fromLatin1(keys[k]) << value;
    }
    pamwrite(folder, replace, append);
}

QString keyringKey(const SyncSettings& s) {
    return QStringLiteral("caldav:%1@%2").arg(s.user, s.url);
}

}  // namespace settings
