// The export and import behind 「書き出し…」 and 「読み込み…」.
#include "display_settings/ical_buttons.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include "interop/ical.h"
#include "settings/settings.h"
#include "view/page.h"

namespace display_settings {

namespace {

// Ten years of appointments take seconds: the busy cursor tells the user the window works.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

const QString kNoDatabase = QStringLiteral("データベースが開かれていません。");
const QString kReadFile = QStringLiteral("「%1」の予定を読み込みますか。");
const QString kCloseFirst = QStringLiteral(
    "「%1」を読み込むには、開いているウィンドウを閉じてから、もう一度ファイルを開いてください。");

// Reads `path` into the open database and says what happened, over the rebuilt page.
void importFrom(Session& session, platform::Platform& p, QWidget* parent, const QString& path) {
    QString text;
    bool imported = false;
    try {
        const BusyCursor busy;
        interop::ImportOptions options;
        options.holidays = settings::holidayRulesOf(session.settings);
        text = interop::importMessage(interop::importFile(*session.db, path, options));
        imported = true;
    } catch (const std::exception& e) {
        text = QStringLiteral("読み込めませんでした: ") + QString::fromUtf8(e.what());
    }
    // The page first, so that the box stands over what was read.
    if (imported) p.dialogs.showFailure(nullptr, view::writePage(session, p).status);
    p.dialogs.message(parent, text);
}

}  // namespace

QString icalFilter() {
    return QStringLiteral("iCalendarファイル(*.ics)|*.ics");
}

void exportSchedule(Session& session, platform::Platform& p, QWidget* parent) {
    if (!session.db) {
        p.dialogs.message(parent, kNoDatabase);
        return;
    }
    const auto path = p.dialogs.saveFile(parent, QDir::home().filePath(QStringLiteral("kromo.ics")),
                                         icalFilter());
    if (!path) return;
    QString text;
    try {
        const BusyCursor busy;
        text = interop::exportMessage(interop::exportToFile(*session.db, *path));
    } catch (const std::exception& e) {
        text = QStringLiteral("書き出せませんでした: ") + QString::fromUtf8(e.what());
    }
    p.dialogs.message(parent, text);
}

void importSchedule(Session& session, platform::Platform& p, QWidget* parent) {
    if (!session.db) {
        p.dialogs.message(parent, kNoDatabase);
        return;
    }
    const auto path = p.dialogs.openFile(parent, QDir::homePath(), icalFilter());
    if (!path) return;
    importFrom(session, p, parent, *path);
}

void offerImport(Session& session, platform::Platform& p, QWidget* mainWindow,
                 const QString& file) {
    const QString name = QFileInfo(file).fileName();
    // A window of the program over the main one is working on the data; the file waits.
    if (mainWindow && !mainWindow->isEnabled()) {
        p.dialogs.message(mainWindow, kCloseFirst.arg(name));
        return;
    }
    if (!session.db) {
        p.dialogs.message(mainWindow, kNoDatabase);
        return;
    }
    if (!p.dialogs.ask(mainWindow, kReadFile.arg(name))) return;
    importFrom(session, p, mainWindow, file);
}

}  // namespace display_settings
