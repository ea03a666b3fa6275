// One piece of the program's work per run, for the fault tests to kill part way or to race:
//   lock-try DIR    exit 0 when DIR's instance lock could be taken, 1 when another copy holds it
//   lock-hold DIR   take the lock, print "held" and wait to be killed (exit 1 if not taken)
//   rewriteSettingsFile DIR    rewrite DIR/param.ini: "[x]" to "4321", "[y]" to "8765"
//   writePage DIR    write DIR/index.html for 15 days from 7 January 2024 from DIR/data.mdb
//   register DIR    register a daily repetition of 300 occurrences from 8 January 2024 in
//                   DIR/data.mdb
// Exit 0 when the work ran to its end, 2 when it failed or showed a message.
#include <unistd.h>
#include <QCoreApplication>
#include <cstdio>

#include "editor/registration.h"
#include "platform/instance_lock.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "store/open_database.h"
#include "view/page.h"

namespace {

class FixedClock : public platform::Clock {
  public:
    QDate today() const override { return {2024, 1, 7}; }
    int secondsSinceMidnight() const override { return 36000; }
};

// Any message means the work did not run as it should; it goes to stderr and fails the run.
class FailingDialogs : public platform::Dialogs {
  public:
    bool failed = false;
    void message(QWidget*, const QString& text) override {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
        failed = true;
    }
    bool ask(QWidget*, const QString&) override { return false; }
    std::optional<int> chooseColor(QWidget*, int) override { return std::nullopt; }
    std::optional<QString> openFile(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
};

int writePage(const QString& folder) {
    FixedClock clock;
    FailingDialogs dialogs;
    platform::Platform p{clock, dialogs, folder, {}};
    Session m;
    m.settings.displayPeriod = QStringLiteral("1");
    m.viewDate = {2024, 1, 7};
    m.db = store::Database::openWithoutJetConversion(folder + QStringLiteral("/data.mdb"),
                                                     store::password());
    dialogs.showFailure(nullptr, view::writePage(m, p).status);
    return dialogs.failed ? 2 : 0;
}

int registerDaily(const QString& folder) {
    const auto db = store::Database::openWithoutJetConversion(folder + QStringLiteral("/data.mdb"),
                                                              store::password());
    editor::Entries e;
    e.startYear = e.endYear = QStringLiteral("2024");
    e.startMonth = e.endMonth = QStringLiteral("01");
    e.startDay = e.endDay = QStringLiteral("08");
    e.startHour = QStringLiteral("09");
    e.endHour = QStringLiteral("10");
    e.startMinute = e.endMinute = QStringLiteral("00");
    e.title = QStringLiteral("朝会");
    e.remarks = QStringLiteral("毎日");
    e.color = 1;
    e.repeatKind = 0;
    e.count = QStringLiteral("300");
    return editor::registerInsert(*db, e).isOk() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 64;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    try {
        if (mode == QLatin1String("lock-try"))
            return platform::InstanceLock(folder).acquired() ? 0 : 1;
        if (mode == QLatin1String("lock-hold")) {
            const platform::InstanceLock lock(folder);
            if (!lock.acquired()) return 1;
            std::printf("held\n");
            std::fflush(stdout);
            for (;;) pause();
        }
        if (mode == QLatin1String("rewriteSettingsFile")) {
            const common::Status rewritten = settings::rewriteSettingsFile(
                folder,
                {{QStringLiteral("[x]"), [](const QString&) { return QStringLiteral("4321"); }},
                 {QStringLiteral("[y]"), [](const QString&) { return QStringLiteral("8765"); }}});
            return rewritten.isOk() ? 0 : 2;
        }
        if (mode == QLatin1String("writePage")) return writePage(folder);
        if (mode == QLatin1String("register")) return registerDaily(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 2;
    }
    return 64;
}
