// The editor window over a real database: what it shows when it opens, how its fields are
// enabled and refilled as the user works, and what its buttons write.
#include "editor/appointment_window.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTextEdit>
#include <QWheelEvent>
#include <functional>
#include <stdexcept>

#include "store/appointment_days.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;
using testing_support::FakeWebView;

const QString kInsert = QStringLiteral("Insert");
const QString kUpdate = QStringLiteral("Update");

using StoredRow = testing_support::Row;

class AppointmentWindowTest : public ::testing::Test {
  public:
    void SetUp() override {
        env.clock.date = QDate(2024, 5, 15);
        env.openDatabase(env.makeDatabase());
        settings::Settings& s = env.m.settings;
        s.appointmentColor = {QString(), QStringLiteral("FFB693"), QStringLiteral("93FFB6"),
                              QStringLiteral("B693FF"), QStringLiteral("CDE7E7")};
        s.tableColor = QStringLiteral("CDE7E7");
        env.m.viewDate = ViewDate{2024, 5, 15};
        webView = std::make_unique<FakeWebView>(&webHost);
        env.platform.webView = webView.get();
        mainWindow.move(120, 90);
    }
    void TearDown() override { delete form; }

    void addDay(const QString& key, const QString& weekday, const QString& color) {
        env.m.db->execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES (?,?,?)"),
                          {key, weekday, color});
    }
    qint64 addRow(const StoredRow& r) { return testing_support::addAppointment(*env.m.db, r); }
    std::vector<StoredRow> rows() { return testing_support::rows(*env.m.db); }

    AppointmentWindow& open(const QString& mode, const QString& key) {
        delete form;
        // The caller disables the main window once the editor is shown.
        mainWindow.setEnabled(false);
        form = new AppointmentWindow(env.m, env.platform, EditorRequest{mode, key}, &mainWindow);
        form->show();
        return *form;
    }
    AppointmentWindow& openAppointment(qint64 id) { return open(kUpdate, QString::number(id)); }

    template <class T>
    T* get(const QString& name) {
        return testing_support::control<T>(form.data(), name);
    }
    QComboBox* combo(const QString& name) { return get<QComboBox>(name); }
    QCheckBox* check(const QString& name) { return get<QCheckBox>(name); }
    QRadioButton* option(const QString& name) { return get<QRadioButton>(name); }
    QPushButton* button(const QString& name) { return get<QPushButton>(name); }
    QString selected(const QString& name) { return combo(name)->currentText(); }
    QStringList items(const QString& name) {
        QStringList out;
        QComboBox* c = combo(name);
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    }
    // The user picks `text` in a list ("" picks nothing).
    void choose(const QString& name, const QString& text) {
        QComboBox* c = combo(name);
        const int i = text.isEmpty() ? -1 : c->findText(text);
        if (!text.isEmpty() && i < 0) throw std::runtime_error("no item " + text.toStdString());
        c->setCurrentIndex(i);
    }
    // A mouse click on the indicator of a button, or on the middle of a push button.
    void click(QAbstractButton* b) {
        if (qobject_cast<QPushButton*>(b))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(7, b->height() / 2));
    }
    void click(const QString& name) { click(get<QAbstractButton>(name)); }
    void setDates(const QString& date) {
        for (int half : {0, 3}) {
            choose(QStringLiteral("dateBoxes(%1)").arg(half), date.mid(0, 4));
            choose(QStringLiteral("dateBoxes(%1)").arg(half + 1), date.mid(4, 2));
            choose(QStringLiteral("dateBoxes(%1)").arg(half + 2), date.mid(6, 2));
        }
    }
    void setEnd(const QString& date) {
        choose(QStringLiteral("dateBoxes(3)"), date.mid(0, 4));
        choose(QStringLiteral("dateBoxes(4)"), date.mid(4, 2));
        choose(QStringLiteral("dateBoxes(5)"), date.mid(6, 2));
    }
    void setTimes(const QString& start, const QString& end) {
        choose(QStringLiteral("timeBoxes(0)"), start.left(2));
        choose(QStringLiteral("timeBoxes(1)"), start.mid(2));
        choose(QStringLiteral("timeBoxes(2)"), end.left(2));
        choose(QStringLiteral("timeBoxes(3)"), end.mid(2));
    }
    // Runs the deletions that close() scheduled.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    bool shown(const QString& name) { return !get<QWidget>(name)->isHidden(); }

    // The controls whose Enabled state setAppointmentEditable and setRepetitionEditable set.
    static QStringList appointmentFields() {
        return {QStringLiteral("dateBoxes(0)"),    QStringLiteral("dateBoxes(1)"),
                QStringLiteral("dateBoxes(2)"),    QStringLiteral("dateBoxes(3)"),
                QStringLiteral("dateBoxes(4)"),    QStringLiteral("dateBoxes(5)"),
                QStringLiteral("timeBoxes(0)"),    QStringLiteral("timeBoxes(1)"),
                QStringLiteral("timeBoxes(2)"),    QStringLiteral("timeBoxes(3)"),
                QStringLiteral("titleEdit"),       QStringLiteral("colorOptions(0)"),
                QStringLiteral("colorOptions(1)"), QStringLiteral("colorOptions(2)"),
                QStringLiteral("colorOptions(3)"), QStringLiteral("remarksEdit")};
    }
    static QStringList repetitionFields() {
        return {QStringLiteral("repetitionOptions(0)"),
                QStringLiteral("repetitionOptions(1)"),
                QStringLiteral("repetitionOptions(2)"),
                QStringLiteral("repetitionOptions(3)"),
                QStringLiteral("repetitionOptions(4)"),
                QStringLiteral("intervalBox"),
                QStringLiteral("countBox"),
                QStringLiteral("skipHolidaysCheck"),
                QStringLiteral("skipWeekendChecks(0)"),
                QStringLiteral("skipWeekendChecks(1)"),
                QStringLiteral("captionLabels(0)")};
    }
    // What the appointment fields hold, one text per field.
    QStringList appointmentValues() {
        QStringList out;
        for (const QString& n : appointmentFields()) {
            QWidget* w = get<QWidget>(n);
            if (auto* c = qobject_cast<QComboBox*>(w))
                out << c->currentText() + QLatin1Char('/') + QString::number(c->count());
            else if (auto* t = qobject_cast<QLineEdit*>(w))
                out << t->text();
            else if (auto* r = qobject_cast<QTextEdit*>(w))
                out << r->toPlainText();
            else if (auto* o = qobject_cast<QRadioButton*>(w))
                out << (o->isChecked() ? QStringLiteral("checked") : QString());
        }
        return out;
    }
    // The user tries to change each appointment field with the mouse: a click and the wheel.
    void tryToChangeAppointmentFieldsByMouse() {
        for (const QString& n : appointmentFields()) {
            QWidget* w = get<QWidget>(n);
            auto* text = qobject_cast<QTextEdit*>(w);
            QWidget* surface = text ? text->viewport() : w;
            QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(7, surface->height() / 2));
            const QPointF at(7, surface->height() / 2.0);
            QWheelEvent wheel(at, surface->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(surface, &wheel);
            if (auto* c = qobject_cast<QComboBox*>(w)) c->hidePopup();
        }
    }
    void expectEnabled(const QStringList& names, bool enabled, const std::string& where) {
        for (const QString& n : names)
            EXPECT_EQ(get<QWidget>(n)->isEnabled(), enabled) << n.toStdString() << " " << where;
    }

    Env env;
    QWidget mainWindow;
    QWidget webHost;
    std::unique_ptr<FakeWebView> webView;
    QPointer<AppointmentWindow> form;
};

QStringList range(int from, int to, bool padded) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << (padded ? QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')) : QString::number(i));
    return out;
}

// The minute lists: 00 to 55 in steps of 5, with `extra` (a stored minute off that grid).
QStringList fiveMinutes(const QStringList& extra = {}) {
    QStringList out;
    for (int m = 0; m < 60; m += 5) out << QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
    out << extra;
    out.sort();
    return out;
}

TEST_F(AppointmentWindowTest, OpensOnADayHeadingForANewAppointment) {
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    AppointmentWindow& f = open(kInsert, QStringLiteral("20240603"));

    EXPECT_EQ(f.windowTitle(), QStringLiteral("新規登録"));
    EXPECT_EQ(f.size(), QSize(7095 / 15, 5535 / 15));
    EXPECT_EQ(f.pos(), mainWindow.pos() + QPoint(1000 / 15, 1000 / 15));
    EXPECT_EQ(f.parentWidget(), nullptr);

    // The lists and their contents.
    for (const char* year : {"dateBoxes(0)", "dateBoxes(3)"})
        EXPECT_EQ(items(QString::fromUtf8(year)), range(2019, 2034, false)) << year;
    for (const char* month : {"dateBoxes(1)", "dateBoxes(4)"})
        EXPECT_EQ(items(QString::fromUtf8(month)), range(1, 12, true)) << month;
    for (const char* day : {"dateBoxes(2)", "dateBoxes(5)"})
        EXPECT_EQ(items(QString::fromUtf8(day)), range(1, 31, true)) << day;
    EXPECT_EQ(items(QStringLiteral("timeBoxes(0)")), range(0, 23, true));
    EXPECT_EQ(items(QStringLiteral("timeBoxes(2)")), range(0, 24, true));
    EXPECT_EQ(items(QStringLiteral("timeBoxes(1)")), fiveMinutes());
    EXPECT_EQ(items(QStringLiteral("timeBoxes(3)")), fiveMinutes());
    EXPECT_EQ(items(QStringLiteral("intervalBox")),
              (QStringList{"1", "2", "3", "4", "5", "6", "10", "14", "28"}));
    for (QComboBox* c : f.findChildren<QComboBox*>())
        EXPECT_FALSE(c->isEditable()) << c->objectName().toStdString();

    // Identical start and end dates, nothing else chosen.
    for (const char* name : {"dateBoxes(0)", "dateBoxes(3)"})
        EXPECT_EQ(selected(name), "2024") << name;
    for (const char* name : {"dateBoxes(1)", "dateBoxes(4)"})
        EXPECT_EQ(selected(name), "06") << name;
    for (const char* name : {"dateBoxes(2)", "dateBoxes(5)"})
        EXPECT_EQ(selected(name), "03") << name;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(combo(QStringLiteral("timeBoxes(%1)").arg(i))->currentIndex(), -1) << i;
    EXPECT_EQ(combo(QStringLiteral("intervalBox"))->currentIndex(), -1);
    EXPECT_TRUE(option(QStringLiteral("colorOptions(3)"))->isChecked());
    EXPECT_TRUE(option(QStringLiteral("repetitionOptions(4)"))->isChecked());
    EXPECT_TRUE(get<QLineEdit>(QStringLiteral("titleEdit"))->text().isEmpty());
    EXPECT_TRUE(get<QTextEdit>(QStringLiteral("remarksEdit"))->toPlainText().isEmpty());

    // The end state of a new appointment.
    expectEnabled(appointmentFields(), true, "insert");
    expectEnabled(
        {"repetitionOptions(0)", "repetitionOptions(1)", "repetitionOptions(2)",
         "repetitionOptions(3)", "repetitionOptions(4)", "intervalBox", "captionLabels(0)"},
        true, "insert");
    EXPECT_FALSE(combo(QStringLiteral("countBox"))->isEnabled());
    EXPECT_EQ(combo(QStringLiteral("countBox"))->count(), 0);
    for (const char* name : {"skipHolidaysCheck", "skipWeekendChecks(0)", "skipWeekendChecks(1)",
                             "deleteFollowingCheck"}) {
        EXPECT_FALSE(check(name)->isEnabled()) << name;
        EXPECT_FALSE(check(name)->isChecked()) << name;
    }
    EXPECT_TRUE(shown(QStringLiteral("registerButton")));
    EXPECT_FALSE(shown(QStringLiteral("editButton")));
    EXPECT_FALSE(shown(QStringLiteral("deleteButton")));
    EXPECT_TRUE(shown(QStringLiteral("closeButton")));
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
}

TEST_F(AppointmentWindowTest, ControlsCarryTheirCaptionsAndSwatchColors) {
    open(kInsert, QStringLiteral("20240603"));
    const std::pair<const char*, const char*> captions[] = {
        {"captionLabels(0)", "日分繰り返す"}, {"captionLabels(1)", "～"},
        {"captionLabels(2)", "年"},           {"captionLabels(3)", "月"},
        {"captionLabels(4)", "日"},           {"captionLabels(5)", "時"},
        {"captionLabels(6)", "分"},           {"captionLabels(7)", "時"},
        {"captionLabels(8)", "分"},           {"captionLabels(9)", "年"},
        {"captionLabels(10)", "予定内容"},    {"captionLabels(11)", "備考"},
        {"captionLabels(12)", "背景色"},      {"captionLabels(13)", "月"},
        {"captionLabels(14)", "日"},          {"captionLabels(15)", "繰り返し設定"},
    };
    for (const auto& [name, text] : captions)
        EXPECT_EQ(get<QLabel>(QString::fromUtf8(name))->text(), QString::fromUtf8(text)) << name;
    const std::pair<const char*, const char*> buttons[] = {
        {"repetitionOptions(0)", "毎日"},
        {"repetitionOptions(1)", "\u3000\u3000\u3000 日毎"},
        {"repetitionOptions(2)", "毎週"},
        {"repetitionOptions(3)", "毎月"},
        {"repetitionOptions(4)", "なし"},
        {"skipHolidaysCheck", "祝日を省く"},
        {"skipWeekendChecks(0)", "土曜日を省く"},
        {"skipWeekendChecks(1)", "日曜日を省く"},
        {"deleteFollowingCheck", "以降の繰り返しを削除する"},
        {"deleteButton", "削 除"},
        {"registerButton", "登 録"},
        {"editButton", "更 新"},
        {"closeButton", "閉じる"},
    };
    for (const auto& [name, text] : buttons)
        EXPECT_EQ(get<QAbstractButton>(QString::fromUtf8(name))->text(), QString::fromUtf8(text))
            << name;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(option(QStringLiteral("colorOptions(%1)").arg(i))->text().isEmpty()) << i;
    EXPECT_TRUE(get<QTextEdit>(QStringLiteral("remarksEdit"))->acceptRichText() == false);

    const QColor swatches[4] = {QColor(0xFF, 0xB6, 0x93), QColor(0x93, 0xFF, 0xB6),
                                QColor(0xB6, 0x93, 0xFF), QColor(0xCD, 0xE7, 0xE7)};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(get<QWidget>(QStringLiteral("colorSwatches(%1)").arg(i))
                      ->palette()
                      .color(QPalette::Window),
                  swatches[i])
            << i;

    // Colours missing from param.ini show the defaults that a new param.ini gets.
    env.m.settings.appointmentColor = {};
    env.m.settings.tableColor.clear();
    open(kInsert, QStringLiteral("20240603"));
    const QColor defaults[4] = {QColor(0xFF, 0xB6, 0x93), QColor(0xFF, 0x97, 0xCB),
                                QColor(0xFF, 0xFF, 0x9D), QColor(0xCD, 0xE7, 0xE7)};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(get<QWidget>(QStringLiteral("colorSwatches(%1)").arg(i))
                      ->palette()
                      .color(QPalette::Window),
                  defaults[i])
            << "default " << i;

    // intervalBox lies over the blank start of the every-N-days caption, not over its "日毎".
    QWidget* nDays = option(QStringLiteral("repetitionOptions(1)"));
    QWidget* interval = combo(QStringLiteral("intervalBox"));
    ASSERT_EQ(interval->parentWidget(), nDays->parentWidget());
    const QRect o = nDays->geometry(), c = interval->geometry();
    EXPECT_GT(c.left(), o.left());
    EXPECT_TRUE(o.contains(c.center()));
    const int indicator =
        nDays->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, nDays) +
        nDays->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, nDays);
    const int captionStart = o.left() + indicator;
    EXPECT_GE(c.left(), captionStart - 2);
    EXPECT_LE(c.right(), captionStart + nDays->fontMetrics().horizontalAdvance(
                                            QStringLiteral("\u3000\u3000\u3000 ")));
}

TEST_F(AppointmentWindowTest, OpensOnAnAppointmentForViewingThenEditing) {
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    const qint64 id = addRow({"20240603", "0930", "1100", "会議 'A' \"B\"", "一行目\n二行目", "2"});
    AppointmentWindow& f = openAppointment(id);

    EXPECT_EQ(f.windowTitle(), QStringLiteral("詳細内容確認"));
    for (const char* name : {"dateBoxes(0)", "dateBoxes(3)"})
        EXPECT_EQ(selected(name), "2024") << name;
    for (const char* name : {"dateBoxes(1)", "dateBoxes(4)"})
        EXPECT_EQ(selected(name), "06") << name;
    for (const char* name : {"dateBoxes(2)", "dateBoxes(5)"})
        EXPECT_EQ(selected(name), "03") << name;
    EXPECT_EQ(selected("timeBoxes(0)"), "09");
    EXPECT_EQ(selected("timeBoxes(1)"), "30");
    EXPECT_EQ(selected("timeBoxes(2)"), "11");
    EXPECT_EQ(selected("timeBoxes(3)"), "00");
    EXPECT_EQ(get<QLineEdit>(QStringLiteral("titleEdit"))->text(),
              QStringLiteral("会議 'A' \"B\""));
    EXPECT_EQ(get<QTextEdit>(QStringLiteral("remarksEdit"))->toPlainText(),
              QStringLiteral("一行目\n二行目"));
    EXPECT_TRUE(option(QStringLiteral("colorOptions(1)"))->isChecked());
    EXPECT_FALSE(option(QStringLiteral("colorOptions(3)"))->isChecked());

    // Readable, not greyed, and still the stored appointment after the mouse tried to change
    // it; the text fields look read-only.
    expectEnabled(appointmentFields(), true, "viewing");
    const QStringList before = appointmentValues();
    tryToChangeAppointmentFieldsByMouse();
    EXPECT_EQ(appointmentValues(), before);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("詳細内容確認"));
    for (const char* name : {"titleEdit", "remarksEdit"}) {
        const QPalette pal = get<QWidget>(name)->palette();
        EXPECT_EQ(pal.color(QPalette::Base), pal.color(QPalette::Window)) << name;
    }
    expectEnabled(repetitionFields(), false, "viewing");
    EXPECT_FALSE(check(QStringLiteral("deleteFollowingCheck"))->isEnabled());
    EXPECT_EQ(combo(QStringLiteral("countBox"))->count(), 0);
    EXPECT_TRUE(shown(QStringLiteral("deleteButton")));
    EXPECT_FALSE(shown(QStringLiteral("registerButton")));
    EXPECT_TRUE(shown(QStringLiteral("editButton")));
    EXPECT_TRUE(shown(QStringLiteral("closeButton")));

    click(QStringLiteral("editButton"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("情報更新"));
    for (const char* name : {"titleEdit", "remarksEdit"}) {
        const QPalette pal = get<QWidget>(name)->palette();
        EXPECT_NE(pal.color(QPalette::Base), pal.color(QPalette::Window)) << name;
    }
    expectEnabled(appointmentFields(), true, "editing");
    expectEnabled(
        {"repetitionOptions(0)", "repetitionOptions(1)", "repetitionOptions(2)",
         "repetitionOptions(3)", "repetitionOptions(4)", "intervalBox", "captionLabels(0)"},
        true, "editing");
    EXPECT_TRUE(check(QStringLiteral("deleteFollowingCheck"))->isEnabled());
    // "なし" again: no count, no skip boxes.
    EXPECT_FALSE(combo(QStringLiteral("countBox"))->isEnabled());
    EXPECT_EQ(combo(QStringLiteral("countBox"))->count(), 0);
    for (const char* name : {"skipHolidaysCheck", "skipWeekendChecks(0)", "skipWeekendChecks(1)"})
        EXPECT_FALSE(check(name)->isEnabled()) << name;
    EXPECT_TRUE(shown(QStringLiteral("registerButton")));
    EXPECT_FALSE(shown(QStringLiteral("editButton")));
    EXPECT_TRUE(shown(QStringLiteral("deleteButton")));
    // The values stay as loaded, and now the keyboard changes them.
    EXPECT_EQ(selected("timeBoxes(0)"), "09");
    EXPECT_EQ(get<QLineEdit>(QStringLiteral("titleEdit"))->text(),
              QStringLiteral("会議 'A' \"B\""));
    QTest::keyClick(combo(QStringLiteral("timeBoxes(0)")), Qt::Key_Down);
    EXPECT_EQ(selected("timeBoxes(0)"), "10");
    QTest::keyClicks(get<QLineEdit>(QStringLiteral("titleEdit")), QStringLiteral("x"));
    EXPECT_TRUE(get<QLineEdit>(QStringLiteral("titleEdit"))->text().contains(QLatin1Char('x')));
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
}

// In 詳細内容確認 a key that changes a field switches to 情報更新, as "更 新" does, and is
// not lost: it changes the field, and saving writes it. Reading keys change nothing.
TEST_F(AppointmentWindowTest, TypingIntoAFieldWhileViewingSwitchesToEditing) {
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    const StoredRow stored{"20240603", "0930", "1100", "会議", "メモ", "2"};
    const struct {
        const char* name;
        const char* field;
        std::function<void(QWidget*)> type;
        bool switches;
        StoredRow saved;  // after 登 録, when it switches
    } cases[] = {
        {"a letter in the title",
         "titleEdit",
         [](QWidget* w) { QTest::keyClicks(w, QStringLiteral("N")); },
         true,
         {"20240603", "0930", "1100", "N会議", "メモ", "2"}},
        {"backspace at the title's end",
         "titleEdit",
         [](QWidget* w) {
             QTest::keyClick(w, Qt::Key_End);
             QTest::keyClick(w, Qt::Key_Backspace);
         },
         true,
         {"20240603", "0930", "1100", "会", "メモ", "2"}},
        {"a letter in the remarks",
         "remarksEdit",
         [](QWidget* w) { QTest::keyClicks(w, QStringLiteral("x")); },
         true,
         {"20240603", "0930", "1100", "会議", "xメモ", "2"}},
        {"down in the start hour",
         "timeBoxes(0)",
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); },
         true,
         {"20240603", "1030", "1100", "会議", "メモ", "2"}},
        {"down in the end hour",
         "timeBoxes(2)",
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); },
         true,
         {"20240603", "0930", "1200", "会議", "メモ", "2"}},
        {"space on 終日",
         "allDayCheck",
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); },
         true,
         {"20240603", "0000", "2400", "会議", "メモ", "2"}},
        {"Japanese composed in the title",
         "titleEdit",
         [](QWidget* w) {
             QInputMethodEvent composing(QStringLiteral("てい"), {});
             QCoreApplication::sendEvent(w, &composing);
             QInputMethodEvent done;
             done.setCommitString(QStringLiteral("定例"));
             QCoreApplication::sendEvent(w, &done);
         },
         true,
         {"20240603", "0930", "1100", "定例会議", "メモ", "2"}},
        {"Japanese composed in the remarks",
         "remarksEdit",
         [](QWidget* w) {
             QInputMethodEvent done;
             done.setCommitString(QStringLiteral("追記"));
             QCoreApplication::sendEvent(w, &done);
         },
         true,
         {"20240603", "0930", "1100", "会議", "追記メモ", "2"}},
        {"moving in the title and copying", "titleEdit",
         [](QWidget* w) {
             QTest::keyClick(w, Qt::Key_End);
             QTest::keyClick(w, Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
         },
         false, stored},
    };
    for (const auto& c : cases) {
        env.m.db->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        const qint64 id = addRow(stored);
        AppointmentWindow& f = openAppointment(id);
        QWidget* w = get<QWidget>(QString::fromLatin1(c.field));
        w->setFocus();
        // The input method stays offered, so that Japanese is composed from the first key.
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w)) {
            EXPECT_TRUE(w->testAttribute(Qt::WA_InputMethodEnabled)) << c.name;
        }
        c.type(w);
        EXPECT_EQ(f.windowTitle(),
                  c.switches ? QStringLiteral("情報更新") : QStringLiteral("詳細内容確認"))
            << c.name;
        EXPECT_EQ(shown(QStringLiteral("registerButton")), c.switches) << c.name;
        if (!c.switches) {
            EXPECT_EQ(get<QLineEdit>(QStringLiteral("titleEdit"))->text(), QStringLiteral("会議"))
                << c.name;
            continue;
        }
        click(QStringLiteral("registerButton"));
        EXPECT_TRUE(env.dialogs.messages.isEmpty()) << c.name;
        env.dialogs.messages.clear();
        EXPECT_EQ(rows(), std::vector<StoredRow>{c.saved}) << c.name;
        settle();
    }
}

// 「終日」 disables the time lists and writes 0000 to 2400 on every day, the days of one
// appointment over several days recorded as one; opening such an appointment shows it checked.
TEST_F(AppointmentWindowTest, AllDayWritesWholeDaysAndOpensChecked) {
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    const struct {
        const char* name;
        const char* end;
        int weeks;  // a weekly count, 0 for none
        bool pickTimes;
        const char* lastEndDay;  // the end day shown when the last row opens
        std::vector<StoredRow> rows;
    } cases[] = {
        {"one day, times never picked",
         "20240603",
         0,
         false,
         "03",
         {{"20240603", "0000", "2400", "休み", " ", "4"}}},
        {"three days over times picked before",
         "20240605",
         0,
         true,
         "05",
         {{"20240603", "0000", "2400", "休み", " ", "4"},
          {"20240604", "0000", "2400", "休み", " ", "4"},
          {"20240605", "0000", "2400", "休み", " ", "4"}}},
        {"weekly, three times",
         "20240603",
         3,
         true,
         "17",
         {{"20240603", "0000", "2400", "休み", " ", "4"},
          {"20240610", "0000", "2400", "休み", " ", "4"},
          {"20240617", "0000", "2400", "休み", " ", "4"}}},
    };
    for (const auto& c : cases) {
        env.m.db->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        open(kInsert, QStringLiteral("20240603"));
        QCheckBox* allDay = check(QStringLiteral("allDayCheck"));
        EXPECT_EQ(allDay->text(), QStringLiteral("終日"));
        EXPECT_FALSE(allDay->isChecked()) << c.name;
        if (c.pickTimes) setTimes(QStringLiteral("0930"), QStringLiteral("1000"));
        click(allDay);
        ASSERT_TRUE(allDay->isChecked()) << c.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(combo(QStringLiteral("timeBoxes(%1)").arg(i))->isEnabled()) << c.name;
        setEnd(QString::fromLatin1(c.end));
        if (c.weeks) {
            click(QStringLiteral("repetitionOptions(2)"));
            choose(QStringLiteral("countBox"), QString::number(c.weeks));
        }
        get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("休み"));
        click(QStringLiteral("registerButton"));
        EXPECT_TRUE(env.dialogs.messages.isEmpty())
            << c.name << env.dialogs.messages.join('|').toStdString();
        env.dialogs.messages.clear();
        EXPECT_EQ(rows(), c.rows) << c.name;
        settle();

        // Each day opens the whole appointment, checked, its time lists disabled.
        const std::vector<testing_support::StoredRow> stored =
            testing_support::storedRows(*env.m.db);
        const auto opened = store::appointmentOf(*env.m.db, stored.back().id);
        ASSERT_TRUE(opened) << c.name;
        EXPECT_EQ(std::size_t(opened->days.size()), c.weeks ? 1u : c.rows.size()) << c.name;
        AppointmentWindow& f = openAppointment(stored.back().id);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("詳細内容確認"));
        EXPECT_TRUE(check(QStringLiteral("allDayCheck"))->isChecked()) << c.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(combo(QStringLiteral("timeBoxes(%1)").arg(i))->isEnabled()) << c.name;
        EXPECT_EQ(selected("dateBoxes(5)"), QString::fromLatin1(c.lastEndDay)) << c.name;
    }

    // Cleared in 情報更新: the time lists come back with the times of the whole days.
    click(QStringLiteral("editButton"));
    EXPECT_FALSE(combo(QStringLiteral("timeBoxes(0)"))->isEnabled());
    click(QStringLiteral("allDayCheck"));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(combo(QStringLiteral("timeBoxes(%1)").arg(i))->isEnabled()) << i;
    EXPECT_EQ(selected("timeBoxes(0)"), "00");
    EXPECT_EQ(selected("timeBoxes(2)"), "24");
    choose(QStringLiteral("timeBoxes(2)"), QStringLiteral("12"));
    click(QStringLiteral("registerButton"));
    EXPECT_EQ(testing_support::storedRows(*env.m.db).back().row,
              (StoredRow{"20240617", "0000", "1200", "休み", " ", "4"}));

    // An appointment with times opens unchecked.
    openAppointment(addRow({"20240603", "0000", "2330", "t", " ", "1"}));
    EXPECT_FALSE(check(QStringLiteral("allDayCheck"))->isChecked());
    EXPECT_TRUE(combo(QStringLiteral("timeBoxes(0)"))->isEnabled());
}

// Any minute of five is entered and written as chosen.
TEST_F(AppointmentWindowTest, AMinuteOfFiveIsEnteredAndWritten) {
    open(kInsert, QStringLiteral("20240603"));
    setTimes(QStringLiteral("0915"), QStringLiteral("1055"));
    get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("朝会"));
    click(QStringLiteral("registerButton"));
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join('|').toStdString();
    EXPECT_EQ(rows(), (std::vector<StoredRow>{{"20240603", "0915", "1055", "朝会", " ", "4"}}));
}

TEST_F(AppointmentWindowTest, StoredValuesOpenAsTheyAreShown) {
    struct Case {
        const char* name;
        StoredRow row;
        const char* endHour;
        QStringList endMinutes;
        const char* endMinute;
        const char* remarks;
        int option;
    };
    const Case cases[] = {
        {"end 2400 offers 00 alone",
         {"20240603", "2200", "2400", "t", "x", "3"},
         "24",
         {"00"},
         "00",
         "x",
         2},
        {"remarks of one space open empty",
         {"20240603", "0900", "0930", "t", " ", "1"},
         "09",
         fiveMinutes(),
         "30",
         "",
         0},
        {"remarks of two spaces are kept",
         {"20240603", "0900", "1000", "t", "  ", "4"},
         "10",
         fiveMinutes(),
         "00",
         "  ",
         3},
        {"midnight end of a last day",
         {"20240603", "0000", "0000", "t", " ", "2"},
         "00",
         fiveMinutes(),
         "00",
         "",
         1},
    };
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    for (const Case& c : cases) {
        openAppointment(addRow(c.row));
        EXPECT_EQ(selected("timeBoxes(2)"), QString::fromUtf8(c.endHour)) << c.name;
        EXPECT_EQ(items(QStringLiteral("timeBoxes(3)")), c.endMinutes) << c.name;
        EXPECT_EQ(selected("timeBoxes(3)"), QString::fromUtf8(c.endMinute)) << c.name;
        EXPECT_EQ(get<QTextEdit>(QStringLiteral("remarksEdit"))->toPlainText(),
                  QString::fromUtf8(c.remarks))
            << c.name;
        EXPECT_TRUE(option(QStringLiteral("colorOptions(%1)").arg(c.option))->isChecked())
            << c.name;
    }
}

// An imported row at 09:13 to 10:47 opens with its own minutes in the lists, and saving it
// keeps them: only a changed entry changes the row.
TEST_F(AppointmentWindowTest, AMinuteOffTheGridIsShownAndKeptWhenSaved) {
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    const qint64 id = addRow({"20240603", "0913", "1047", "取り込んだ予定", " ", "1"});
    openAppointment(id);
    EXPECT_EQ(items(QStringLiteral("timeBoxes(1)")), fiveMinutes({"13"}));
    EXPECT_EQ(selected("timeBoxes(1)"), QStringLiteral("13"));
    EXPECT_EQ(items(QStringLiteral("timeBoxes(3)")), fiveMinutes({"47"}));
    EXPECT_EQ(selected("timeBoxes(3)"), QStringLiteral("47"));

    click(QStringLiteral("editButton"));
    get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("題名だけ変えた予定"));
    // Another end hour keeps the minute; 24 offers 00 alone, as for every row.
    choose(QStringLiteral("timeBoxes(2)"), QStringLiteral("24"));
    EXPECT_EQ(items(QStringLiteral("timeBoxes(3)")), QStringList{"00"});
    choose(QStringLiteral("timeBoxes(2)"), QStringLiteral("11"));
    EXPECT_EQ(items(QStringLiteral("timeBoxes(3)")), fiveMinutes({"47"}));
    choose(QStringLiteral("timeBoxes(3)"), QStringLiteral("47"));
    click(QStringLiteral("registerButton"));
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join('|').toStdString();
    EXPECT_EQ(
        rows(),
        (std::vector<StoredRow>{{"20240603", "0913", "1147", "題名だけ変えた予定", " ", "1"}}));
}

TEST_F(AppointmentWindowTest, KeyYearOutsideTheListsLeavesTheYearsUnselected) {
    open(kInsert, QStringLiteral("20100315"));
    EXPECT_EQ(combo(QStringLiteral("dateBoxes(0)"))->currentIndex(), -1);
    EXPECT_EQ(combo(QStringLiteral("dateBoxes(3)"))->currentIndex(), -1);
    EXPECT_EQ(selected("dateBoxes(1)"), "03");
    EXPECT_EQ(selected("dateBoxes(5)"), "15");
    // With a start list empty, a date change leaves the repetition fields as they are.
    choose(QStringLiteral("dateBoxes(3)"), QStringLiteral("2024"));
    choose(QStringLiteral("dateBoxes(5)"), QStringLiteral("20"));
    EXPECT_TRUE(option(QStringLiteral("repetitionOptions(0)"))->isEnabled());

    const qint64 id = addRow({"20100315", "0900", "1000", "古い予定", " ", "1"});
    openAppointment(id);
    EXPECT_EQ(combo(QStringLiteral("dateBoxes(0)"))->currentIndex(), -1);
    EXPECT_EQ(selected("dateBoxes(4)"), "03");
    EXPECT_EQ(get<QLineEdit>(QStringLiteral("titleEdit"))->text(), QStringLiteral("古い予定"));
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(AppointmentWindowTest, EndHourListOffersOnlyZeroMinutesAtTwentyFour) {
    struct Case {
        const char* name;
        const char* hourBefore;
        const char* minuteBefore;  // "" for none
        const char* hour;
        QStringList minutes;
        const char* minute;
    };
    const Case cases[] = {
        {"30 then 24 selects 00", "23", "30", "24", {"00"}, "00"},
        {"00 then 24 keeps 00", "23", "00", "24", {"00"}, "00"},
        {"none then 24 selects none", "23", "", "24", {"00"}, ""},
        {"24 back to 23 keeps 00", "24", "00", "23", fiveMinutes(), "00"},
        {"24 without minute back to 23", "24", "", "23", fiveMinutes(), ""},
        {"30 kept from 22 to 23", "22", "30", "23", fiveMinutes(), "30"},
        {"35 kept from 22 to 23", "22", "35", "23", fiveMinutes(), "35"},
        {"55 then 24 selects 00", "23", "55", "24", {"00"}, "00"},
        {"00 kept from 10 to 00", "10", "00", "00", fiveMinutes(), "00"},
    };
    for (const Case& c : cases) {
        open(kInsert, QStringLiteral("20240603"));
        choose(QStringLiteral("timeBoxes(2)"), QString::fromUtf8(c.hourBefore));
        choose(QStringLiteral("timeBoxes(3)"), QString::fromUtf8(c.minuteBefore));
        choose(QStringLiteral("timeBoxes(2)"), QString::fromUtf8(c.hour));
        EXPECT_EQ(items(QStringLiteral("timeBoxes(3)")), c.minutes) << c.name;
        EXPECT_EQ(selected("timeBoxes(3)"), QString::fromUtf8(c.minute)) << c.name;
    }

    // 23 with 30, then 24, then 23 again: the 30 was given up at 24.
    open(kInsert, QStringLiteral("20240603"));
    setTimes(QStringLiteral("2000"), QStringLiteral("2330"));
    choose(QStringLiteral("timeBoxes(2)"), QStringLiteral("24"));
    choose(QStringLiteral("timeBoxes(2)"), QStringLiteral("23"));
    EXPECT_EQ(selected("timeBoxes(3)"), "00");
    // The start hour has no 24 and does not touch the start minutes.
    choose(QStringLiteral("timeBoxes(1)"), QStringLiteral("30"));
    choose(QStringLiteral("timeBoxes(0)"), QStringLiteral("23"));
    EXPECT_EQ(items(QStringLiteral("timeBoxes(1)")), fiveMinutes());
    EXPECT_EQ(selected("timeBoxes(1)"), "30");
}

TEST_F(AppointmentWindowTest, RepetitionIsOfferedOnlyWhileEndDayEqualsOrPrecedesStart) {
    struct Case {
        const char* name;
        const char* end;
        bool enabled;
    };
    const Case cases[] = {
        {"later day", "20240605", false},  {"later month, earlier day", "20240701", false},
        {"later year", "20250603", false}, {"equal again", "20240603", true},
        {"earlier day", "20240601", true},
    };
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    for (const Case& c : cases) {
        open(kInsert, QStringLiteral("20240603"));
        click(QStringLiteral("repetitionOptions(0)"));
        choose(QStringLiteral("countBox"), QStringLiteral("5"));
        click(QStringLiteral("skipWeekendChecks(0)"));
        // Start from the opposite state, so the change is the row's own.
        setEnd(QString::fromUtf8(c.enabled ? "20240604" : "20240603"));
        setEnd(QString::fromUtf8(c.end));
        expectEnabled(repetitionFields(), c.enabled, c.name);
        // Only the Enabled states change.
        EXPECT_TRUE(option(QStringLiteral("repetitionOptions(0)"))->isChecked()) << c.name;
        EXPECT_EQ(selected("countBox"), "5") << c.name;
        EXPECT_TRUE(check(QStringLiteral("skipWeekendChecks(0)"))->isChecked()) << c.name;
        expectEnabled(appointmentFields(), true, c.name);
    }

    // Under "なし", equal again enables the empty count list and the skip boxes too.
    open(kInsert, QStringLiteral("20240603"));
    setEnd(QStringLiteral("20240604"));
    setEnd(QStringLiteral("20240603"));
    expectEnabled(repetitionFields(), true, "none, equal again");
    EXPECT_EQ(combo(QStringLiteral("countBox"))->count(), 0);
}

TEST_F(AppointmentWindowTest, SkipBoxesAreOfferedForOtherKindsOfDayThanTheStartDay) {
    struct Case {
        const char* name;
        const char* day;
        const char* weekday;  // nullptr: the day has no row in 日付
        const char* color;
        // Enabled states of skipHolidaysCheck, skipWeekendChecks(0), skipWeekendChecks(1) for
        // daily, every N days and monthly.
        bool holiday, saturday, sunday;
    };
    const Case cases[] = {
        {"weekday", "20240603", "2", "None", true, true, true},
        {"Saturday", "20240601", "7", "Blue", true, false, true},
        {"Sunday", "20240602", "1", "Red", true, true, false},
        {"holiday", "20240429", "2", "Red", false, true, true},
        {"holiday on a Saturday", "20241102", "7", "Red", false, false, true},
        {"day missing from the calendar", "20240604", nullptr, nullptr, true, true, true},
    };
    for (const Case& c : cases) {
        const QString day = QString::fromUtf8(c.day);
        if (c.weekday) addDay(day, QString::fromUtf8(c.weekday), QString::fromUtf8(c.color));
        open(kInsert, day);
        // Weekly in between, so that a box it cleared must be offered again by the next kind.
        for (int kind : {0, 2, 1, 2, 3}) {
            const std::string where = std::string(c.name) + " kind " + std::to_string(kind);
            click(QStringLiteral("repetitionOptions(%1)").arg(kind));
            EXPECT_TRUE(combo(QStringLiteral("countBox"))->isEnabled()) << where;
            EXPECT_EQ(check(QStringLiteral("skipHolidaysCheck"))->isEnabled(), c.holiday) << where;
            if (kind == 2) {
                EXPECT_FALSE(check(QStringLiteral("skipWeekendChecks(0)"))->isEnabled()) << where;
                EXPECT_FALSE(check(QStringLiteral("skipWeekendChecks(1)"))->isEnabled()) << where;
            } else {
                EXPECT_EQ(check(QStringLiteral("skipWeekendChecks(0)"))->isEnabled(), c.saturday)
                    << where;
                EXPECT_EQ(check(QStringLiteral("skipWeekendChecks(1)"))->isEnabled(), c.sunday)
                    << where;
            }
        }
        click(QStringLiteral("repetitionOptions(4)"));
        for (const char* name :
             {"skipHolidaysCheck", "skipWeekendChecks(0)", "skipWeekendChecks(1)"})
            EXPECT_FALSE(check(name)->isEnabled()) << c.name << " none " << name;
        EXPECT_TRUE(env.dialogs.messages.isEmpty()) << c.name;
    }
}

TEST_F(AppointmentWindowTest, RepetitionKindsFillTheCountListAndKeepOrClearTheBoxes) {
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    open(kInsert, QStringLiteral("20240603"));
    const int largest[4] = {300, 25, 50, 12};
    for (int kind = 0; kind < 4; ++kind) {
        click(QStringLiteral("repetitionOptions(%1)").arg(kind));
        EXPECT_EQ(items(QStringLiteral("countBox")), range(1, largest[kind], false)) << kind;
        // A refill leaves no count chosen, even after one was.
        EXPECT_EQ(combo(QStringLiteral("countBox"))->currentIndex(), -1) << kind;
        choose(QStringLiteral("countBox"), QStringLiteral("2"));
    }

    click(QStringLiteral("repetitionOptions(0)"));
    for (const char* name : {"skipHolidaysCheck", "skipWeekendChecks(0)", "skipWeekendChecks(1)"})
        click(QString::fromUtf8(name));
    // Weekly disables and clears both weekend boxes; the holiday box keeps its value.
    click(QStringLiteral("repetitionOptions(2)"));
    EXPECT_FALSE(check(QStringLiteral("skipWeekendChecks(0)"))->isChecked());
    EXPECT_FALSE(check(QStringLiteral("skipWeekendChecks(1)"))->isChecked());
    EXPECT_TRUE(check(QStringLiteral("skipHolidaysCheck"))->isChecked());
    // Monthly offers them again, cleared; values set then survive a change to daily.
    click(QStringLiteral("repetitionOptions(3)"));
    EXPECT_TRUE(check(QStringLiteral("skipWeekendChecks(0)"))->isEnabled());
    EXPECT_FALSE(check(QStringLiteral("skipWeekendChecks(0)"))->isChecked());
    click(QStringLiteral("skipWeekendChecks(1)"));
    click(QStringLiteral("repetitionOptions(1)"));
    EXPECT_TRUE(check(QStringLiteral("skipWeekendChecks(1)"))->isChecked());
    EXPECT_TRUE(check(QStringLiteral("skipHolidaysCheck"))->isChecked());
    // "なし" disables and clears all three and empties the count list.
    click(QStringLiteral("repetitionOptions(4)"));
    for (const char* name : {"skipHolidaysCheck", "skipWeekendChecks(0)", "skipWeekendChecks(1)"}) {
        EXPECT_FALSE(check(name)->isEnabled()) << name;
        EXPECT_FALSE(check(name)->isChecked()) << name;
    }
    EXPECT_FALSE(combo(QStringLiteral("countBox"))->isEnabled());
    EXPECT_EQ(combo(QStringLiteral("countBox"))->count(), 0);
    // The interval list follows the date lists alone.
    EXPECT_TRUE(combo(QStringLiteral("intervalBox"))->isEnabled());
}

TEST_F(AppointmentWindowTest, DeleteLaterBoxDisablesFieldsAndClearingItRestoresOnlyTheAppointment) {
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    openAppointment(addRow({"20240603", "0900", "1000", "t", " ", "1"}));
    click(QStringLiteral("editButton"));

    click(QStringLiteral("deleteFollowingCheck"));
    ASSERT_TRUE(check(QStringLiteral("deleteFollowingCheck"))->isChecked());
    expectEnabled(appointmentFields(), false, "checked");
    expectEnabled(repetitionFields(), false, "checked");

    click(QStringLiteral("deleteFollowingCheck"));
    ASSERT_FALSE(check(QStringLiteral("deleteFollowingCheck"))->isChecked());
    expectEnabled(appointmentFields(), true, "cleared");
    expectEnabled(repetitionFields(), false, "cleared");

    // Until a date list changes.
    choose(QStringLiteral("dateBoxes(5)"), QStringLiteral("04"));
    choose(QStringLiteral("dateBoxes(5)"), QStringLiteral("03"));
    expectEnabled(repetitionFields(), true, "date changed");
}

TEST_F(AppointmentWindowTest, EveryWayOutEnablesTheMainWindowAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(AppointmentWindowTest&)> leave;
    };
    const Case cases[] = {
        {"閉じる", [](AppointmentWindowTest& t) { t.click(QStringLiteral("closeButton")); }},
        {"close box", [](AppointmentWindowTest& t) { t.form->close(); }},
    };
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    const qint64 id = addRow({"20240603", "0900", "1000", "t", " ", "1"});
    for (const Case& c : cases) {
        for (const QString& mode : {kInsert, kUpdate}) {
            const std::string where = std::string(c.name) + " " + mode.toStdString();
            open(mode, mode == kInsert ? QStringLiteral("20240603") : QString::number(id));
            get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("changed"));
            // The typed title would be lost: a Yes to the question lets the window go.
            env.dialogs.questions.clear();
            env.dialogs.answers = {true};
            c.leave(*this);
            EXPECT_EQ(env.dialogs.questions,
                      QStringList{QStringLiteral(
                          "入力した内容は登録されていません。閉じてよろしいですか。")})
                << where;
            EXPECT_TRUE(mainWindow.isEnabled()) << where;
            ASSERT_TRUE(form) << where;
            EXPECT_FALSE(form->isVisible()) << where;
            settle();
            EXPECT_FALSE(form) << where;
            EXPECT_TRUE(mainWindow.isEnabled()) << where;
            EXPECT_EQ(rows(), (std::vector<StoredRow>{{"20240603", "0900", "1000", "t", " ", "1"}}))
                << where;
            EXPECT_TRUE(webView->navigations.isEmpty()) << where;
            EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 5, 15})) << where;
        }
    }

    // Destroyed without closing, the window still gives the main window back.
    open(kInsert, QStringLiteral("20240603"));
    delete form;
    EXPECT_TRUE(mainWindow.isEnabled());
}

// --- 登 録 and 削 除 through the window ---

TEST_F(AppointmentWindowTest, RegisterWritesTheAppointmentClosesAndRebuildsThePage) {
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    open(kInsert, QStringLiteral("20240603"));
    setTimes(QStringLiteral("0900"), QStringLiteral("1030"));
    auto* title = get<QLineEdit>(QStringLiteral("titleEdit"));
    QTest::keyClicks(title, QStringLiteral("O'Neil \"x\" "));
    title->insert(QStringLiteral("会議"));
    get<QTextEdit>(QStringLiteral("remarksEdit"))->setPlainText(QStringLiteral("一行目\n二行目"));
    click(QStringLiteral("colorOptions(0)"));
    click(QStringLiteral("registerButton"));

    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join('|').toStdString();
    EXPECT_EQ(rows(), (std::vector<StoredRow>{{"20240603", "0900", "1030", "O'Neil \"x\" 会議",
                                               "一行目\n二行目", "1"}}));
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 6, 3}));
    EXPECT_TRUE(mainWindow.isEnabled());
    settle();
    EXPECT_FALSE(form);
    EXPECT_FALSE(webView->navigations.isEmpty()) << "the page is rebuilt";
}

TEST_F(AppointmentWindowTest, RefusedEntriesShowTheirMessageAndKeepTheWindow) {
    struct Case {
        const char* name;
        const char* key;
        std::function<void(AppointmentWindowTest&)> enter;
        const char* message;
    };
    const Case cases[] = {
        {"start year outside the lists", "20100603",
         [](AppointmentWindowTest& t) {
             t.setTimes(QStringLiteral("0900"), QStringLiteral("1000"));
             t.get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("t"));
         },
         "日付が入力されていません。"},
        {"no times", "20240603",
         [](AppointmentWindowTest& t) {
             t.get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("t"));
         },
         "時間が正しく設定されていません。設定してください。"},
        {"empty title", "20240603",
         [](AppointmentWindowTest& t) {
             t.setTimes(QStringLiteral("0900"), QStringLiteral("1000"));
         },
         "予定内容が入力されていません。入力してください。"},
        {"equal start and end", "20240603",
         [](AppointmentWindowTest& t) {
             t.setTimes(QStringLiteral("0900"), QStringLiteral("0900"));
             t.get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("t"));
         },
         "期間が正しくに設定されていません。期間がないかもしくは逆転しています。再設定してください"
         "。"},
        {"every N days without N", "20240603",
         [](AppointmentWindowTest& t) {
             t.setTimes(QStringLiteral("0900"), QStringLiteral("1000"));
             t.get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("t"));
             t.click(QStringLiteral("repetitionOptions(1)"));
         },
         "日毎が設定されていません。設定してください。"},
    };
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    for (const Case& c : cases) {
        env.dialogs.messages.clear();
        open(kInsert, QString::fromUtf8(c.key));
        c.enter(*this);
        const QString titleBefore = get<QLineEdit>(QStringLiteral("titleEdit"))->text();
        click(QStringLiteral("registerButton"));
        EXPECT_EQ(env.dialogs.messages, QStringList{QString::fromUtf8(c.message)}) << c.name;
        EXPECT_TRUE(rows().empty()) << c.name;
        settle();
        ASSERT_TRUE(form) << c.name;
        EXPECT_TRUE(form->isVisible()) << c.name;
        EXPECT_FALSE(mainWindow.isEnabled()) << c.name;
        EXPECT_EQ(get<QLineEdit>(QStringLiteral("titleEdit"))->text(), titleBefore) << c.name;
        EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 5, 15})) << c.name;
    }
}

class AppointmentWindowRepetitionTest : public AppointmentWindowTest {
  public:
    // Five rows of one daily repetition, 3 to 7 June.
    void SetUp() override {
        AppointmentWindowTest::SetUp();
        for (int d = 3; d <= 7; ++d) {
            const QString day = QStringLiteral("202406%1").arg(d, 2, 10, QLatin1Char('0'));
            addDay(day, QString::number(d - 1), QStringLiteral("None"));
            ids.push_back(addRow({day, "0900", "1000", "朝会", " ", "2"}));
        }
    }
    std::vector<QString> remainingDays() {
        std::vector<QString> out;
        for (const StoredRow& r : rows()) out.push_back(r.date);
        return out;
    }
    std::vector<qint64> ids;
};

TEST_F(AppointmentWindowRepetitionTest, DeletingLaterRepetitionsAsksFirst) {
    struct Case {
        const char* name;
        bool answer;
        std::vector<QString> days;
        bool closed;
    };
    const Case cases[] = {
        {"No deletes nothing",
         false,
         {"20240603", "20240604", "20240605", "20240606", "20240607"},
         false},
        {"Yes deletes this and the later ones", true, {"20240603", "20240604"}, true},
    };
    for (const Case& c : cases) {
        env.dialogs.questions.clear();
        env.dialogs.answers = {c.answer};
        openAppointment(ids[2]);
        click(QStringLiteral("editButton"));
        click(QStringLiteral("deleteFollowingCheck"));
        click(QStringLiteral("registerButton"));
        EXPECT_EQ(env.dialogs.questions,
                  QStringList{QStringLiteral("以降の繰り返しを削除します。よろしいですか。")})
            << c.name;
        EXPECT_EQ(remainingDays(), c.days) << c.name;
        // The page begins on the start day, even after a No.
        EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 6, 5})) << c.name;
        settle();
        EXPECT_EQ(form.isNull(), c.closed) << c.name;
        EXPECT_EQ(mainWindow.isEnabled(), c.closed) << c.name;
        if (!c.closed) {
            EXPECT_TRUE(check(QStringLiteral("deleteFollowingCheck"))->isChecked()) << c.name;
        }
    }
}

TEST_F(AppointmentWindowRepetitionTest, SavingAnEditedRowUpdatesItInPlace) {
    openAppointment(ids[1]);
    click(QStringLiteral("editButton"));
    choose(QStringLiteral("timeBoxes(2)"), QStringLiteral("11"));
    get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("朝会（延長）"));
    click(QStringLiteral("registerButton"));
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join('|').toStdString();
    const std::vector<StoredRow> r = rows();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[1], (StoredRow{"20240604", "0900", "1100", "朝会（延長）", " ", "2"}));
    EXPECT_EQ(r[0], (StoredRow{"20240603", "0900", "1000", "朝会", " ", "2"}));
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 6, 4}));
    settle();
    EXPECT_FALSE(form);
}

TEST_F(AppointmentWindowRepetitionTest, DeleteAsksAndRemovesThisRowAlone) {
    struct Case {
        const char* name;
        bool editing;
        bool answer;
        std::vector<QString> days;
        ViewDate viewDate;
    };
    const Case cases[] = {
        {"No keeps the row",
         false,
         false,
         {"20240603", "20240604", "20240605", "20240606", "20240607"},
         {2024, 5, 15}},
        {"Yes while viewing",
         false,
         true,
         {"20240603", "20240604", "20240606", "20240607"},
         {2024, 6, 5}},
    };
    for (const Case& c : cases) {
        env.dialogs.questions.clear();
        env.dialogs.answers = {c.answer};
        openAppointment(ids[2]);
        click(QStringLiteral("deleteButton"));
        EXPECT_EQ(
            env.dialogs.questions,
            QStringList{QStringLiteral("2024年6月5日の予定「朝会」を削除します。よろしいですか。")})
            << c.name;
        EXPECT_EQ(remainingDays(), c.days) << c.name;
        EXPECT_EQ(env.m.viewDate, c.viewDate) << c.name;
        settle();
        EXPECT_EQ(form.isNull(), c.answer) << c.name;
        EXPECT_EQ(mainWindow.isEnabled(), c.answer) << c.name;
    }

    // In the editing state too, whatever the window's entries.
    env.dialogs.answers = {true};
    openAppointment(ids[4]);
    click(QStringLiteral("editButton"));
    get<QLineEdit>(QStringLiteral("titleEdit"))->clear();
    click(QStringLiteral("deleteButton"));
    EXPECT_EQ(remainingDays(), (std::vector<QString>{"20240603", "20240604", "20240606"}));
    // The period from 5 June shown before holds the deleted day: it stays on the page.
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 6, 5}));
}

// With 以降の繰り返しを削除する checked, 削除 says how many later repetitions go with the row and
// deletes them all; a row with none after it is asked about and deleted alone.
TEST_F(AppointmentWindowRepetitionTest, DeleteWithTheLaterBoxRemovesTheLaterRepetitionsToo) {
    const struct {
        const char* name;
        int row;
        bool answer;
        const char* question;
        std::vector<QString> days;
    } cases[] = {
        {"No keeps them",
         2,
         false,
         "この予定と以降の繰り返し 2 件を削除します。よろしいですか。",
         {"20240603", "20240604", "20240605", "20240606", "20240607"}},
        {"Yes deletes this and the later ones",
         2,
         true,
         "この予定と以降の繰り返し 2 件を削除します。よろしいですか。",
         {"20240603", "20240604"}},
        {"the last row has none after it",
         1,
         true,
         "2024年6月4日の予定「朝会」を削除します。よろしいですか。",
         {"20240603"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.dialogs.questions.clear();
        env.dialogs.answers = {c.answer};
        openAppointment(ids[c.row]);
        click(QStringLiteral("editButton"));
        click(QStringLiteral("deleteFollowingCheck"));
        click(QStringLiteral("deleteButton"));
        EXPECT_EQ(env.dialogs.questions, QStringList{QString::fromUtf8(c.question)});
        EXPECT_EQ(remainingDays(), c.days);
        settle();
        EXPECT_EQ(form.isNull(), c.answer);
        if (form) form->close();
        settle();
    }
    // A row of the same appointment entered before the current one stays.
    EXPECT_EQ(rows().front().date, QStringLiteral("20240603"));
}

TEST(DeleteQuestionTest, NamesTheDayAndTheTitleAsTyped) {
    EXPECT_EQ(
        editor::deleteQuestion(QStringLiteral("20241231"), QStringLiteral("50%1 \"会議\"")),
        QStringLiteral("2024年12月31日の予定「50%1 \"会議\"」を削除します。よろしいですか。"));
    EXPECT_EQ(editor::deleteQuestion(QStringLiteral("2024ab31"), QStringLiteral("会議")),
              QStringLiteral("予定「会議」を削除します。よろしいですか。"));
}

TEST_F(AppointmentWindowRepetitionTest, RefusedWriteKeepsWindowEntriesAndData) {
    struct Case {
        const char* name;
        const char* trigger;
        std::function<void(AppointmentWindowRepetitionTest&)> act;
        const char* message;
    };
    const Case cases[] = {
        {"register", "INSERT",
         [](AppointmentWindowRepetitionTest& t) {
             t.open(kInsert, QStringLiteral("20240603"));
             t.setTimes(QStringLiteral("1300"), QStringLiteral("1400"));
             t.get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("昼"));
             t.click(QStringLiteral("registerButton"));
         },
         "予定を保存できませんでした。"},
        {"save", "UPDATE",
         [](AppointmentWindowRepetitionTest& t) {
             t.openAppointment(t.ids[0]);
             t.click(QStringLiteral("editButton"));
             t.get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("昼"));
             t.click(QStringLiteral("registerButton"));
         },
         "予定を保存できませんでした。"},
        {"delete", "DELETE",
         [](AppointmentWindowRepetitionTest& t) {
             t.env.dialogs.answers = {true};
             t.openAppointment(t.ids[0]);
             t.get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("昼"));
             t.click(QStringLiteral("deleteButton"));
         },
         "予定を削除できませんでした。"},
    };
    const std::vector<StoredRow> before = rows();
    for (const Case& c : cases) {
        env.dialogs.messages.clear();
        env.m.db->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON スケジュール BEGIN "
                                         "SELECT RAISE(ABORT, 'refused'); END")
                              .arg(QString::fromLatin1(c.trigger)));
        c.act(*this);
        env.m.db->execute(QStringLiteral("DROP TRIGGER refuse"));
        EXPECT_EQ(env.dialogs.messages, QStringList{QString::fromUtf8(c.message)}) << c.name;
        EXPECT_EQ(rows(), before) << c.name;
        EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 5, 15})) << c.name;
        settle();
        ASSERT_TRUE(form) << c.name;
        EXPECT_TRUE(form->isVisible()) << c.name;
        EXPECT_FALSE(mainWindow.isEnabled()) << c.name;
        EXPECT_EQ(get<QLineEdit>(QStringLiteral("titleEdit"))->text(), QStringLiteral("昼"))
            << c.name;
        EXPECT_TRUE(webView->navigations.isEmpty()) << c.name;
    }
}

TEST_F(AppointmentWindowRepetitionTest, ARefusedReadIsToldAndNothingIsAskedOrDeleted) {
    const std::vector<StoredRow> before = rows();
    env.dialogs.messages.clear();
    env.dialogs.questions.clear();
    env.m.db->execute(QStringLiteral("ALTER TABLE スケジュール RENAME TO 読めない ;"));
    openAppointment(ids[0]);
    EXPECT_EQ(env.dialogs.messages, QStringList{QStringLiteral("予定を読み込めませんでした。")});
    EXPECT_TRUE(get<QLineEdit>(QStringLiteral("titleEdit"))->text().isEmpty());
    click(QStringLiteral("deleteButton"));
    EXPECT_EQ(env.dialogs.messages, (QStringList{QStringLiteral("予定を読み込めませんでした。"),
                                                 QStringLiteral("予定を削除できませんでした。")}));
    EXPECT_TRUE(env.dialogs.questions.isEmpty());
    env.m.db->execute(QStringLiteral("ALTER TABLE 読めない RENAME TO スケジュール ;"));
    EXPECT_EQ(rows(), before);
    settle();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(AppointmentWindowTest, WithoutADatabaseNothingIsWritten) {
    open(kInsert, QStringLiteral("20240603"));
    setTimes(QStringLiteral("0900"), QStringLiteral("1000"));
    get<QLineEdit>(QStringLiteral("titleEdit"))->setText(QStringLiteral("t"));
    std::unique_ptr<store::Database> db = std::move(env.m.db);
    click(QStringLiteral("registerButton"));
    env.m.db = std::move(db);
    EXPECT_EQ(env.dialogs.messages.size(), 1);
    EXPECT_TRUE(rows().empty());
    settle();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 5, 15}));
}

TEST_F(AppointmentWindowTest, ViewingShowsALongTitleFromItsFirstCharacter) {
    addDay(QStringLiteral("20240603"), QStringLiteral("2"), QStringLiteral("None"));
    const QString title =
        QStringLiteral("始まり") + QString(60, QChar(u'長')) + QStringLiteral("終わり");
    openAppointment(addRow({"20240603", "0900", "1000", title, " ", "1"}));
    QCoreApplication::processEvents();
    auto* text = get<QLineEdit>(QStringLiteral("titleEdit"));
    EXPECT_EQ(text->text(), title);
    EXPECT_EQ(text->cursorPositionAt(QPoint(4, text->height() / 2)), 0);
}

// Remarks that the text box would turn into other bytes: CR LF (rows converted from a Jet
// file) and no-break spaces. Saved without an edit, they stay as stored, so "以降の繰り返しを
// 削除する" still finds the rows after them.
TEST_F(AppointmentWindowRepetitionTest, UneditedRemarksAreWrittenBackByteForByte) {
    const QString kinds[] = {QStringLiteral("一行目\r\n二行目\r\n"),
                             QStringLiteral("会議室\u00a0A"), QStringLiteral("a\rb\u00a0\r\nc")};
    for (const QString& remarks : kinds) {
        env.m.db->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        ids.clear();
        for (const char* day : {"20240603", "20240604", "20240605"})
            ids.push_back(addRow({day, "0900", "1000", "朝会", remarks, "2"}));
        const std::vector<StoredRow> before = rows();

        openAppointment(ids[0]);
        click(QStringLiteral("editButton"));
        click(QStringLiteral("registerButton"));
        settle();
        EXPECT_EQ(rows(), before) << remarks.toStdString();

        env.dialogs.answers = {true};
        openAppointment(ids[0]);
        click(QStringLiteral("editButton"));
        click(QStringLiteral("deleteFollowingCheck"));
        click(QStringLiteral("registerButton"));
        settle();
        EXPECT_TRUE(rows().empty()) << remarks.toStdString();
    }
    // Edited remarks are written as the box gives them.
    const qint64 id = addRow({"20240603", "0900", "1000", "朝会", "a\r\nb", "2"});
    openAppointment(id);
    click(QStringLiteral("editButton"));
    auto* remarks = get<QTextEdit>(QStringLiteral("remarksEdit"));
    remarks->moveCursor(QTextCursor::End);
    QTest::keyClicks(remarks, QStringLiteral("c"));
    click(QStringLiteral("registerButton"));
    settle();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].remarks, QStringLiteral("a\nbc"));
}

// A count chosen while the repetition was offered, then "以降の繰り返しを削除する" checked and
// cleared again: the repetition fields stay disabled, and the count is no longer in force.
TEST_F(AppointmentWindowRepetitionTest, ACountNoLongerOfferedRepeatsNothing) {
    openAppointment(ids[0]);
    click(QStringLiteral("editButton"));
    click(QStringLiteral("repetitionOptions(0)"));
    choose(QStringLiteral("countBox"), QStringLiteral("3"));
    click(QStringLiteral("deleteFollowingCheck"));
    click(QStringLiteral("deleteFollowingCheck"));
    ASSERT_FALSE(combo(QStringLiteral("countBox"))->isEnabled());
    click(QStringLiteral("registerButton"));
    settle();
    EXPECT_EQ(remainingDays(),
              (std::vector<QString>{"20240603", "20240604", "20240605", "20240606", "20240607"}));
}

}  // namespace
