// Reading and registering the synchronisation settings.
#include "settings/sync_settings.h"

#include <QUrl>
#include <cassert>
#include <vector>

#include "settings/settings.h"

namespace settings {

namespace {

// The keys of the account and of the colours, rows of the key table like every other key of
// param.ini.
const char* const kNames[] = {"dav", "davuser", "davauto"};
const char* const kColorNames[] = {"dav1", "dav2", "dav3", "dav4"};

const Key& keyNamed(const char* name) {
    const Key* k = findKey(QLatin1String(name));
    assert(k && "the synchronisation keys are rows of the key table");
    return *k;
}

}  // namespace

SyncSettings readSyncSettings(const QByteArray& ini) {
    Settings read;
    readSettings(ini, read);
    return fromSettings(read);
}

SyncSettings fromSettings(const Settings& s) {
    return {s.syncAddress, s.syncUser, s.syncOnRefresh == QLatin1String("1"), s.calendarOfColor};
}

common::Status writeSyncSettings(const QString& folder, const SyncSettings& s) {
    const QString values[] = {s.url, s.user,
                              s.automatic ? QStringLiteral("1") : QStringLiteral("0")};
    std::vector<Replacement> replace;
    for (int k = 0; k < 3; ++k) {
        const Key& key = keyNamed(kNames[k]);
        assert(key.written == Written::Registered);
        const QString value = values[k];
        replace.push_back({keyLine(key), [value](const QString&) { return value; }, true});
    }
    for (int color = 1; color <= 4; ++color) {
        const Key& key = keyNamed(kColorNames[color - 1]);
        const QString value = s.colors[std::size_t(color)];
        replace.push_back(
            {keyLine(key), [value](const QString&) { return value; }, !value.isEmpty()});
    }
    return rewriteSettingsFile(folder, replace);
}

QString collectionAddress(const QString& text) {
    return splitCollectionAddress(text).url;
}

CollectionAddress splitCollectionAddress(const QString& text) {
    QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return {};
    CollectionAddress split;
    split.user = url.userName(QUrl::FullyDecoded);
    split.password = !url.password().isEmpty();
    url.setUserInfo(QString());
    if (!url.path().endsWith(QLatin1Char('/'))) url.setPath(url.path() + QLatin1Char('/'));
    split.url = url.toString();
    return split;
}

QString keyringKey(const SyncSettings& s) {
    return QStringLiteral("caldav:%1@%2").arg(s.user, s.url);
}

}  // namespace settings
