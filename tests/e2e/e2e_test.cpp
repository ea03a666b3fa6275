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

#include "editor/form3.h"
#include "platform/qt_platform.h"
#include "shell/form1.h"
#include "support/fakes.h"
#include "support/webview_helpers.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using testing_support::clickElement;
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
Form3* openEditor() {
    Form3* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* f = qobject_cast<Form3*>(w); f && f->isVisible()) {
            if (found) return nullptr;  // two editors at once are a fault of their own
            found = f;
        }
    }
    return found;
}

template <typename W>
W* control(QWidget* window, const QString& name) {
    W* w = window->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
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
        form = std::make_unique<Form1>(env.m, env.platform);
        auto* web = dynamic_cast<platform::QtWebView*>(env.platform.webView);
        ASSERT_NE(web, nullptr);
        view = web->view();
        QObject::connect(view, &QWebEngineView::loadFinished, view, [this](bool ok) {
            if (ok) loaded << view->url();
        });
        form->Form_Load();
        ASSERT_NE(env.m.db, nullptr) << "start-up opened no database";
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Form3*>(w)) w->close();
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
    Form3* clickToOpenEditor(const QString& selector) {
        if (!clickElement(view, selector, [] { return openEditor() != nullptr; })) return nullptr;
        return openEditor();
    }

    // The rows of スケジュール, each as its columns joined by "|".
    QStringList scheduleRows() {
        QStringList rows;
        store::Recordset rs = env.m.db->openRecordset(
            QStringLiteral("SELECT ID,日付,開始時間,終了時間,スケジュール,備考,フラグ FROM "
                           "スケジュール ORDER BY ID;"));
        for (; !rs.eof(); rs.moveNext()) {
            QStringList columns;
            for (int i = 0; i < 7; ++i) columns << rs.text(i);
            rows << columns.join(QLatin1Char('|'));
        }
        return rows;
    }

    testing_support::Env env;
    std::unique_ptr<Form1> form;
    QWebEngineView* view = nullptr;
    QList<QUrl> loaded;
};

TEST_F(EndToEndTest, StartUpShowsTodaysPeriodAndADayHeadingOpensTheEditorForThatDay) {
    ASSERT_TRUE(waitForLoad(0, indexUrl()));
    EXPECT_TRUE(QFile::exists(env.file(QStringLiteral("index.html"))));
    // The page shown is the one written: it begins today and offers each day's heading.
    const QString text = plainText(view->page());
    EXPECT_TRUE(text.simplified().startsWith(QStringLiteral("2024 1/7 (Sun)")))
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

    Form3* editor = clickToOpenEditor(dayHeading("20240109"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("新規登録"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Insert"));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("20240109"));
    const char* const dateLists[] = {"2024", "01", "09", "2024", "01", "09"};
    for (int i = 0; i < 6; ++i) {
        auto* c = control<QComboBox>(editor, QStringLiteral("Combo1(%1)").arg(i));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->currentText(), QLatin1String(dateLists[i])) << "Combo1(" << i << ")";
        EXPECT_TRUE(c->isEnabled()) << "Combo1(" << i << ")";
    }
    EXPECT_FALSE(form->isEnabled());
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join(u'\n').toStdString();

    // "閉じる" gives the main window its input back and writes nothing.
    auto* close = control<QPushButton>(editor, QStringLiteral("Command3"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return openEditor() == nullptr; }, kWebTimeout));
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(scheduleRows().isEmpty());
}

TEST_F(EndToEndTest, AnAppointmentRegisteredFromTheEditorIsShownOpenedAndDeleted) {
    ASSERT_TRUE(waitForLoad(0, indexUrl()));

    // Register: a click on the heading of 9 January, then the entries through the controls.
    Form3* editor = clickToOpenEditor(dayHeading("20240109"));
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->windowTitle(), QStringLiteral("新規登録"));
    choose(editor, QStringLiteral("Combo2(0)"), QStringLiteral("10"));
    choose(editor, QStringLiteral("Combo2(1)"), QStringLiteral("30"));
    choose(editor, QStringLiteral("Combo2(2)"), QStringLiteral("12"));
    choose(editor, QStringLiteral("Combo2(3)"), QStringLiteral("00"));
    auto* title = control<QLineEdit>(editor, QStringLiteral("Text1"));
    auto* remarks = control<QTextEdit>(editor, QStringLiteral("RichTextBox1"));
    auto* colour = control<QRadioButton>(editor, QStringLiteral("Option1(1)"));
    auto* save = control<QPushButton>(editor, QStringLiteral("Command1"));
    ASSERT_TRUE(title && remarks && colour && save);
    title->setFocus();
    commitText(title, kTitleJapanese);
    QTest::keyClicks(title, kTitleLatin);
    ASSERT_EQ(title->text(), kTitle);
    QTest::keyClicks(remarks, kRemarks);
    QTest::mouseClick(colour, Qt::LeftButton);
    ASSERT_TRUE(colour->isChecked());
    ASSERT_TRUE(save->isVisible());
    ASSERT_EQ(save->text(), QStringLiteral("登 録"));
    saveScreenshot(editor, "editor-new.png");

    qsizetype before = loaded.size();
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join(u'\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return openEditor() == nullptr; }, kWebTimeout));
    EXPECT_TRUE(form->isEnabled());

    const QStringList rows = scheduleRows();
    ASSERT_EQ(rows.size(), 1);
    const qint64 id = rows[0].section(QLatin1Char('|'), 0, 0).toLongLong();
    EXPECT_EQ(rows[0],
              QStringLiteral("%1|20240109|1030|1200|%2|%3|2").arg(id).arg(kTitle, kRemarks));

    // The rebuilt page begins on the appointment's day and holds its cell there.
    ASSERT_TRUE(waitForLoad(before, indexUrl()));
    const QString markup = html(view->page());
    EXPECT_TRUE(markup.contains(QStringLiteral("index.html?ID=%1").arg(id)))
        << markup.left(400).toStdString();
    const QString text = plainText(view->page());
    EXPECT_TRUE(text.simplified().startsWith(QStringLiteral("2024 1/9 (Tue)")))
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
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Update"));
    EXPECT_EQ(form->Label1->text(), QString::number(id));
    EXPECT_FALSE(form->isEnabled());
    title = control<QLineEdit>(editor, QStringLiteral("Text1"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), kTitle);
    // Viewing shows the fields in full and refuses input.
    EXPECT_TRUE(title->isEnabled());
    EXPECT_TRUE(title->isReadOnly());
    const struct {
        const char* name;
        const char* text;
    } shown[] = {{"Combo1(0)", "2024"}, {"Combo1(1)", "01"}, {"Combo1(2)", "09"},
                 {"Combo2(0)", "10"},   {"Combo2(1)", "30"}, {"Combo2(2)", "12"},
                 {"Combo2(3)", "00"}};
    for (const auto& s : shown) {
        auto* c = control<QComboBox>(editor, QLatin1String(s.name));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->currentText(), QLatin1String(s.text)) << s.name;
    }
    EXPECT_TRUE(control<QRadioButton>(editor, QStringLiteral("Option1(1)"))->isChecked());
    auto* erase = control<QPushButton>(editor, QStringLiteral("Command2"));
    ASSERT_NE(erase, nullptr);
    ASSERT_TRUE(erase->isVisible());
    ASSERT_EQ(erase->text(), QStringLiteral("削 除"));
    saveScreenshot(editor, "editor-view.png");

    // Delete it, answering Yes.
    env.dialogs.answers.push_back(true);
    before = loaded.size();
    QTest::mouseClick(erase, Qt::LeftButton);
    EXPECT_EQ(env.dialogs.questions,
              QStringList{QStringLiteral("データを削除します。よろしいですか。")});
    EXPECT_TRUE(QTest::qWaitFor([] { return openEditor() == nullptr; }, kWebTimeout));
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(scheduleRows().isEmpty());
    ASSERT_TRUE(waitForLoad(before, indexUrl()));
    EXPECT_FALSE(html(view->page()).contains(QStringLiteral("index.html?ID=")));
    EXPECT_FALSE(plainText(view->page()).contains(kTitleJapanese));
    EXPECT_TRUE(plainText(view->page()).simplified().startsWith(QStringLiteral("2024 1/9 (Tue)")));
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join(u'\n').toStdString();
}

}  // namespace
