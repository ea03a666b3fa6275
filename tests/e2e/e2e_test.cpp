// The whole program as a user meets it: the real main window with the real web view on the
// offscreen platform, in a temporary program folder. Start-up shows the page; a click on a day
// heading opens the editor for that day; registering shows the appointment on the rebuilt
// page; a click on it opens it again, and deleting it takes it off the page and the database.
//
// With KROMO_SCREENSHOTS set to a folder, the journey also saves pictures of the editor in
// both modes and of the main window showing the appointment there.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QUrl>
#include <QWebEngineView>
#include <memory>

#include "editor/appointment_window.h"
#include "platform/web_view.h"
#include "shell/main_window.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "support/webview_helpers.h"

using testing_support::clickElement;
using testing_support::control;
using testing_support::html;
using testing_support::inspect;
using testing_support::kWebTimeout;
using testing_support::plainText;

namespace {

// Japanese text, both kinds of quote and a space: all reach the row and the page as typed.
const QString kTitleJapanese = QStringLiteral("打ち合わせ");
const QString kTitleLatin = QStringLiteral(" \"A\" 'B'");
const QString kTitle = kTitleJapanese + kTitleLatin;
const QString kRemarks = QStringLiteral("Room 3");

QString dayHeading(const char* key) {
    return QStringLiteral("a[href=\"index.html?DATE=%1\"]").arg(QLatin1String(key));
}

QString appointmentLink(qint64 id) {
    return QStringLiteral("a[href=\"index.html?ID=%1\"]").arg(id);
}

// The one editor window on the screen, or null.
AppointmentWindow* openEditor() {
    AppointmentWindow* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* f = qobject_cast<AppointmentWindow*>(w); f && f->isVisible()) {
            if (found) return nullptr;  // two editors at once are a fault of their own
            found = f;
        }
    }
    return found;
}

// Chooses `text` in a drop-down list as the user's pick does: the list's own change handler
// runs.
void choose(QWidget* window, const QString& name, const QString& text) {
    auto* c = control<QComboBox>(window, name);
    if (!c) return;
    const int i = c->findText(text, Qt::MatchExactly);
    ASSERT_GE(i, 0) << name.toStdString() << " lacks " << text.toStdString();
    c->setCurrentIndex(i);
}

// Types Japanese text as an input method hands it over: one committed string.
void commitText(QWidget* w, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(w, &event);
}

void saveScreenshot(QWidget* w, const char* name) {
    const QByteArray folder = qgetenv("KROMO_SCREENSHOTS");
    if (folder.isEmpty()) return;
    const QString path = QDir(QString::fromLocal8Bit(folder)).filePath(QLatin1String(name));
    // As the user sees it: the window in front draws its disabled labels grey, an inactive one
    // in its inactive colours.
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w)) << name;
    EXPECT_TRUE(w->grab().save(path, "PNG")) << path.toStdString();
}

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shell::installFontSubstitution();
        env.clock.date = QDate(2024, 1, 7);
        env.clock.seconds = 10 * 3600 + 15 * 60;
        env.makeDatabase();
        // The spacer image beside the page, as in the program's own folder.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KROMO_PROGRAM_DIR "/p.gif"),
                                env.file(QStringLiteral("p.gif"))));
        env.platform.makeWebView = [](QWidget* parent, const QString& folder) {
            return std::unique_ptr<platform::WebView>(new platform::QtWebView(parent, folder));
        };
        form = std::make_unique<MainWindow>(env.m, env.platform);
        auto* web = dynamic_cast<platform::QtWebView*>(env.platform.webView);
        ASSERT_NE(web, nullptr);
        view = web->view();
        QObject::connect(view, &QWebEngineView::loadFinished, view, [this](bool ok) {
            if (ok) loaded << view->url();
        });
        form->load();
        ASSERT_NE(env.m.db, nullptr) << "start-up opened no database";
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<AppointmentWindow*>(w)) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        form.reset();
    }

    QUrl indexUrl(const QString& query = QString()) const {
        QUrl u = QUrl::fromLocalFile(env.file(QStringLiteral("index.html")));
        if (!query.isEmpty()) u.setQuery(query);
        return u;
    }

    // Waits until the view has finished loading `url` since `before` loads were counted.
    bool waitForLoad(qsizetype before, const QUrl& url) {
        return QTest::qWaitFor(
            [&] {
                return loaded.size() > before && loaded.last() == url && !view->page()->isLoading();
            },
            kWebTimeout);
    }

    // Clicks the element of the rendered page and waits for the editor it opens.
    AppointmentWindow* clickToOpenEditor(const QString& selector) {
        if (!clickElement(view, selector, [] { return openEditor() != nullptr; })) return nullptr;
        return openEditor();
    }

    qint64 add(const char* day, const char* start, const char* end, const char* title) {
        return testing_support::addAppointment(
            *env.m.db, {QLatin1String(day), QLatin1String(start), QLatin1String(end),
                        QString::fromUtf8(title), QStringLiteral(" "), QStringLiteral("1")});
    }

    // Presses a button of the main window and waits for the page it shows.
    bool pressAndWait(QPushButton* button) {
        const qsizetype before = loaded.size();
        QTest::mouseClick(button, Qt::LeftButton);
        return waitForLoad(before, indexUrl());
    }

    // The left edge, in the view, of the cell that holds the link to appointment `id`.
    double leftOfCell(qint64 id) {
        return inspect(view->page(), QStringLiteral("document.querySelector('a[href=\"index.html?"
                                                    "ID=%1\"]').parentElement."
                                                    "getBoundingClientRect().left")
                                         .arg(id))
            .toDouble();
    }

    QPoint scrolled() {
        const QVariantList xy =
            inspect(view->page(), QStringLiteral("[window.scrollX, window.scrollY]")).toList();
        return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint(-1, -1);
    }

    testing_support::Env env;
    std::unique_ptr<MainWindow> form;
    QWebEngineView* view = nullptr;
    QList<QUrl> loaded;
};

TEST_F(EndToEndTest, StartUpShowsTodaysPeriodAndADayHeadingOpensTheEditorForThatDay) {
    ASSERT_TRUE(waitForLoad(0, indexUrl()));
    EXPECT_TRUE(QFile::exists(env.file(QStringLiteral("index.html"))));
    // The page shown is the one written: it begins today and offers each day's heading.
    const QString text = plainText(view->page());
    EXPECT_TRUE(text.simplified().startsWith(QStringLiteral("2024 1/7 （日）")))
        << text.left(80).toStdString();
    // The parser splits a heading's link round its DIV, so a day may hold two link elements.
    const QStringList days =
        inspect(view->page(),
                QStringLiteral("Array.from(new Set(Array.from(document.querySelectorAll("
                               "'a[href^=\"index.html?DATE=\"]')).map(function(a){"
                               "return a.getAttribute('href').slice(16);})))"))
            .toStringList();
    EXPECT_EQ(days, QStringList({"20240107", "20240108", "20240109", "20240110", "20240111",
                                 "20240112", "20240113"}));
    EXPECT_TRUE(form->isEnabled());

    AppointmentWindow* editor = clickToOpenEditor(dayHeading("20240109"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("新規登録"));
    const char* const dateLists[] = {"2024", "01", "09", "2024", "01", "09"};
    for (int i = 0; i < 6; ++i) {
        auto* c = control<QComboBox>(editor, QStringLiteral("dateBoxes(%1)").arg(i));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->currentText(), QLatin1String(dateLists[i])) << "dateBoxes(" << i << ")";
        EXPECT_TRUE(c->isEnabled()) << "dateBoxes(" << i << ")";
    }
    EXPECT_FALSE(form->isEnabled());
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join(u'\n').toStdString();

    // "閉じる" gives the main window its input back and writes nothing.
    auto* close = control<QPushButton>(editor, QStringLiteral("closeButton"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return openEditor() == nullptr; }, kWebTimeout));
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(testing_support::storedRows(*env.m.db).empty());
}

TEST_F(EndToEndTest, AnAppointmentRegisteredFromTheEditorIsShownOpenedAndDeleted) {
    ASSERT_TRUE(waitForLoad(0, indexUrl()));

    // Register: a click on the heading of 9 January, then the entries through the controls.
    AppointmentWindow* editor = clickToOpenEditor(dayHeading("20240109"));
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->windowTitle(), QStringLiteral("新規登録"));
    choose(editor, QStringLiteral("timeBoxes(0)"), QStringLiteral("10"));
    choose(editor, QStringLiteral("timeBoxes(1)"), QStringLiteral("30"));
    choose(editor, QStringLiteral("timeBoxes(2)"), QStringLiteral("12"));
    choose(editor, QStringLiteral("timeBoxes(3)"), QStringLiteral("00"));
    auto* title = control<QLineEdit>(editor, QStringLiteral("titleEdit"));
    auto* remarks = control<QTextEdit>(editor, QStringLiteral("remarksEdit"));
    auto* color = control<QRadioButton>(editor, QStringLiteral("colorOptions(1)"));
    auto* save = control<QPushButton>(editor, QStringLiteral("registerButton"));
    ASSERT_TRUE(title && remarks && color && save);
    title->setFocus();
    commitText(title, kTitleJapanese);
    QTest::keyClicks(title, kTitleLatin);
    ASSERT_EQ(title->text(), kTitle);
    QTest::keyClicks(remarks, kRemarks);
    QTest::mouseClick(color, Qt::LeftButton);
    ASSERT_TRUE(color->isChecked());
    ASSERT_TRUE(save->isVisible());
    ASSERT_EQ(save->text(), QStringLiteral("登 録"));
    saveScreenshot(editor, "editor-new.png");

    qsizetype before = loaded.size();
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join(u'\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return openEditor() == nullptr; }, kWebTimeout));
    EXPECT_TRUE(form->isEnabled());

    const auto rows = testing_support::storedRows(*env.m.db);
    ASSERT_EQ(rows.size(), 1u);
    const qint64 id = rows[0].id;
    EXPECT_EQ(rows[0].row, (testing_support::Row{QStringLiteral("20240109"), QStringLiteral("1030"),
                                                 QStringLiteral("1200"), kTitle, kRemarks,
                                                 QStringLiteral("2")}));

    // The rebuilt page shows the week the user was looking at, which holds the new cell.
    ASSERT_TRUE(waitForLoad(before, indexUrl()));
    const QString markup = html(view->page());
    EXPECT_TRUE(markup.contains(QStringLiteral("index.html?ID=%1").arg(id)))
        << markup.left(400).toStdString();
    const QString text = plainText(view->page());
    EXPECT_TRUE(text.simplified().startsWith(QStringLiteral("2024 1/7 （日）")))
        << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(kTitle)) << text.left(400).toStdString();
    const QVariantList cell =
        inspect(view->page(),
                QStringLiteral("(function(){var a=document.querySelector('a[href=\"index.html?ID="
                               "%1\"]');if(!a)return [];var td=a.parentElement;"
                               "var day=td.closest('table').closest('tr').querySelector('a');"
                               "return [a.textContent,td.colSpan,td.getAttribute('bgcolor'),"
                               "day.getAttribute('href')];})()")
                    .arg(id))
            .toList();
    ASSERT_EQ(cell.size(), 4);
    EXPECT_EQ(cell[0].toString(), kTitle);
    EXPECT_EQ(cell[1].toInt(), 3);  // 10:30 to 12:00, three half hours
    EXPECT_EQ(cell[2].toString(), QStringLiteral("#FF97CB"));
    EXPECT_EQ(cell[3].toString(), QStringLiteral("index.html?DATE=20240109"));
    saveScreenshot(form.get(), "main-window.png");

    // Open it again by its cell: the editor shows the stored appointment for viewing.
    editor = clickToOpenEditor(appointmentLink(id));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("詳細内容確認"));
    EXPECT_FALSE(form->isEnabled());
    title = control<QLineEdit>(editor, QStringLiteral("titleEdit"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), kTitle);
    // Viewing shows the fields in full and refuses input.
    EXPECT_TRUE(title->isEnabled());
    EXPECT_TRUE(title->isReadOnly());
    const struct {
        const char* name;
        const char* text;
    } shown[] = {{"dateBoxes(0)", "2024"}, {"dateBoxes(1)", "01"}, {"dateBoxes(2)", "09"},
                 {"timeBoxes(0)", "10"},   {"timeBoxes(1)", "30"}, {"timeBoxes(2)", "12"},
                 {"timeBoxes(3)", "00"}};
    for (const auto& s : shown) {
        auto* c = control<QComboBox>(editor, QLatin1String(s.name));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->currentText(), QLatin1String(s.text)) << s.name;
    }
    EXPECT_TRUE(control<QRadioButton>(editor, QStringLiteral("colorOptions(1)"))->isChecked());
    auto* erase = control<QPushButton>(editor, QStringLiteral("deleteButton"));
    ASSERT_NE(erase, nullptr);
    ASSERT_TRUE(erase->isVisible());
    ASSERT_EQ(erase->text(), QStringLiteral("削 除"));
    saveScreenshot(editor, "editor-view.png");

    // Delete it, answering Yes.
    env.dialogs.answers.push_back(true);
    before = loaded.size();
    QTest::mouseClick(erase, Qt::LeftButton);
    EXPECT_EQ(
        env.dialogs.questions,
        QStringList{
            QStringLiteral("2024年1月9日の予定「%1」を削除します。よろしいですか。").arg(kTitle)});
    EXPECT_TRUE(QTest::qWaitFor([] { return openEditor() == nullptr; }, kWebTimeout));
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(testing_support::storedRows(*env.m.db).empty());
    ASSERT_TRUE(waitForLoad(before, indexUrl()));
    EXPECT_FALSE(html(view->page()).contains(QStringLiteral("index.html?ID=")));
    EXPECT_FALSE(plainText(view->page()).contains(kTitleJapanese));
    EXPECT_TRUE(plainText(view->page()).simplified().startsWith(QStringLiteral("2024 1/7 （日）")));
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join(u'\n').toStdString();
}

// An appointment from 22:00 to midnight, stored as older files hold it: its last day a row from
// 0000 to 0000. On that day a 09:00 cell stands under the hour 9, and where a 09:00 cell
// stands on a day that holds the same cells without the midnight end; the last day's cell can
// be clicked.
TEST_F(EndToEndTest, ACellOnTheDayAfterAMidnightEndStandsAtItsTime) {
    ASSERT_TRUE(waitForLoad(0, indexUrl()));
    add("20240107", "2200", "2400", "Late");
    const qint64 lastDay = add("20240108", "0000", "0000", "Late");
    const qint64 after = add("20240108", "0900", "1000", "Nine");
    // The columns of a day's grid are as wide as their cells' texts: the plain day holds the
    // same texts in the same half hours.
    add("20240109", "0000", "0030", "Late");
    const qint64 plain = add("20240109", "0900", "1000", "Nine");
    ASSERT_TRUE(pressAndWait(form->todayButton));

    // The hour heading 9 of a day: the tenth cell of its grid's second row.
    const auto headingNine = [&](qint64 id) {
        return inspect(view->page(),
                       QStringLiteral("document.querySelector('a[href=\"index.html?ID=%1\"]')"
                                      ".closest('table').rows[1].cells[9]"
                                      ".getBoundingClientRect().left")
                           .arg(id))
            .toDouble();
    };
    EXPECT_DOUBLE_EQ(leftOfCell(after), headingNine(after));
    EXPECT_DOUBLE_EQ(leftOfCell(plain), headingNine(plain));
    EXPECT_DOUBLE_EQ(leftOfCell(after), leftOfCell(plain));
    saveScreenshot(form.get(), "midnight-end.png");

    AppointmentWindow* editor = clickToOpenEditor(appointmentLink(lastDay));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("詳細内容確認"));
    EXPECT_EQ(control<QLineEdit>(editor, QStringLiteral("titleEdit"))->text(),
              QStringLiteral("Late"));
}

// A page that a button shows begins at its top, whatever the page before was scrolled to.
TEST_F(EndToEndTest, ThePageOfAButtonBeginsAtItsTop) {
    ASSERT_TRUE(waitForLoad(0, indexUrl()));
    // Tall days in both periods, so that either page can be scrolled well down.
    for (const char* day : {"20240112", "20240113", "20240119", "20240120"})
        for (int i = 0; i < 8; ++i) add(day, "1200", "1300", "Busy");
    ASSERT_TRUE(pressAndWait(form->todayButton));
    const struct {
        const char* name;
        QPushButton* button;
        const char* first;
    } presses[] = {
        {"forward a period", form->forwardPeriodButton, "2024 1/14 （日）"},
        {"back a day", form->backDayButton, "2024 1/13 （土）"},
        {"today", form->todayButton, "2024 1/7 （日）"},
        {"jump", form->jumpButton, "2024 1/7 （日）"},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.name);
        inspect(view->page(), QStringLiteral("window.scrollTo(0, 100000); 1"));
        const QPoint down = scrolled();
        ASSERT_GT(down.y(), 100);
        ASSERT_TRUE(pressAndWait(p.button));
        QTest::qWait(300);  // the engine would put a page loaded again back where it was
        EXPECT_EQ(scrolled(), QPoint(0, 0));
        EXPECT_TRUE(plainText(view->page()).simplified().startsWith(QString::fromUtf8(p.first)));
    }
}

// A click on an appointment opens the editor without loading the page again: the page is
// where the user left it, before and after the editor.
TEST_F(EndToEndTest, AClickOpensTheEditorAndLeavesThePageWhereItWas) {
    ASSERT_TRUE(waitForLoad(0, indexUrl()));
    for (const char* day : {"20240110", "20240111"})
        for (int i = 0; i < 8; ++i) add(day, "1200", "1300", "Busy");
    const qint64 id = add("20240113", "2000", "2100", "Evening");
    ASSERT_TRUE(pressAndWait(form->todayButton));
    inspect(view->page(), QStringLiteral("window.scrollTo(0, 100000); 1"));

    const qsizetype loads = loaded.size();
    AppointmentWindow* editor = clickToOpenEditor(appointmentLink(id));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(control<QLineEdit>(editor, QStringLiteral("titleEdit"))->text(),
              QStringLiteral("Evening"));
    const QPoint where = scrolled();
    ASSERT_GT(where.y(), 100);
    saveScreenshot(form.get(), "clicked-appointment.png");

    QTest::mouseClick(control<QPushButton>(editor, QStringLiteral("closeButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return openEditor() == nullptr; }, kWebTimeout));
    QTest::qWait(500);  // no event marks a load that did not begin: the view is given a while
    EXPECT_EQ(loaded.size(), loads) << "the page was loaded again";
    EXPECT_EQ(view->url(), indexUrl());
    EXPECT_EQ(scrolled(), where);
    EXPECT_TRUE(form->isEnabled());
}

}  // namespace
