// The real web view of the main window, locked down: no script runs, nothing loads but what the
// program asks for, a clicked link of index.html is reported with its query and not loaded, a
// new page stands at its top unless it keeps the scroll position, and the page is read as
// UTF-8. Runs on the offscreen platform in a temporary program folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>

#include "platform/qt_platform.h"
#include "platform/web_view.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "support/webview_helpers.h"

namespace {

using platform::Scroll;
using testing_support::kWebTimeout;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The head of a schedule page as the generator writes it: no HTML or HEAD element, body and
// outer table left open.
QByteArray pageHead() {
    return "<BODY BGCOLOR=#CDE7E7>\r\n<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=0>\r\n";
}

// One day block holding the given appointment cells.
QByteArray dayBlock(const QByteArray& key, const QByteArray& cells) {
    QByteArray b = "<TR><TD BGCOLOR=#FF8C8C><A HREF=\"index.html?DATE=" + key + "\">" +
                   key.left(4) + "<BR><DIV ALIGN=RIGHT>" + key.mid(4, 2) + "/" + key.mid(6, 2) +
                   "<BR>(Sun)</A></DIV></TD><TD VALIGN=TOP><TABLE BORDER=1 BORDERCOLOR=#008080 "
                   "BGCOLOR=#CDE7E7 CELLSPACING=0><TR><TD COLSPAN=48 WIDTH=10000><IMG "
                   "SRC=\"p.gif\"></TD></TR><TR BGCOLOR=#FFE6FF>";
    for (int h = 0; h < 24; ++h)
        b += "<TD ALIGN=CENTER COLSPAN=2>" + QByteArray::number(h) + "</TD>";
    b += "</TR>\r\n<TR>" + cells + "</TR>\r\n</TABLE></TD></TR>\r\n";
    return b;
}

class WebViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host = std::make_unique<QWidget>();
        host->resize(1000, 700);
        web = std::make_unique<platform::QtWebView>(host.get(), env.folder());
        web->view()->resize(1000, 700);
        web->documentComplete = [this](const QString& url) { completed << url; };
        web->linkClicked = [this](const QString& url) { clicked << url; };
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void TearDown() override {
        // The view goes with its host; only then may the seam object that it calls back go.
        host.reset();
        web.reset();
    }

    QString index() const { return env.file(QStringLiteral("index.html")); }
    QString indexUrl(const QString& query = QString()) const {
        QUrl u = QUrl::fromLocalFile(index());
        if (!query.isEmpty()) u.setQuery(query);
        return u.toString();
    }
    QWebEnginePage* page() const { return web->view()->page(); }

    // Loads index.html through the seam and waits until the view reports it.
    void load(Scroll scroll = Scroll::Top) {
        const qsizetype before = completed.size();
        web->navigate(index(), scroll);
        ASSERT_TRUE(QTest::qWaitFor([&] { return completed.size() > before; }, kWebTimeout));
        ASSERT_EQ(completed.last(), indexUrl());
    }

    QVariant inspect(const QString& code) { return testing_support::inspect(page(), code); }
    QString plainText() { return testing_support::plainText(page()); }
    // A real click on the element with id `id`, repeated until `landed` holds.
    bool click(const QString& id, const std::function<bool()>& landed) {
        return testing_support::clickElement(web->view(), QLatin1Char('#') + id, landed);
    }

    testing_support::Env env;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<platform::QtWebView> web;
    // The vertical scroll position of the page shown.
    int scrollY() { return inspect(QStringLiteral("window.scrollY")).toInt(); }

    QStringList completed;
    QStringList clicked;
};

TEST_F(WebViewTest, ATitleHoldingAScriptDoesNotRun) {
    writeFile(index(),
              pageHead() + dayBlock("20240107",
                                    "<TD COLSPAN=3 BGCOLOR=#FFB693><A HREF=\"index.html?ID=12\">"
                                    "Meeting<script>document.title='x';document.write("
                                    "'SCRIPTRAN')</script></A></TD>"));
    load();
    const QString text = plainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Meeting"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("SCRIPTRAN")));
    EXPECT_NE(page()->title(), QStringLiteral("x"));
    EXPECT_FALSE(page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));

    // The same file in a page with script allowed does run it, so the checks above can tell.
    QWebEnginePage open;
    QSignalSpy loaded(&open, &QWebEnginePage::loadFinished);
    open.load(QUrl::fromLocalFile(index()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0; }, kWebTimeout));
    EXPECT_EQ(open.title(), QStringLiteral("x"));
}

TEST_F(WebViewTest, LinksOutOfTheProgramFolderCannotBeFollowed) {
    writeFile(env.file(QStringLiteral("other.html")), "<BODY>OTHER PAGE</BODY>");
    const QByteArray style = " STYLE=\"display:block;width:300px;height:30px\"";
    // Each link stands where a title stands, inside an appointment's own link, one day each.
    const auto cell = [&](const char* owner, const char* id, const char* href) {
        return "<TD COLSPAN=8><A HREF=\"index.html?ID=" + QByteArray(owner) + "\"><A ID=" + id +
               style + " HREF=\"" + href + "\">" + id + "</A></A></TD>";
    };
    const QByteArray page = pageHead() +
                            dayBlock("20240107", cell("12", "remote", "http://example.invalid/")) +
                            dayBlock("20240108", cell("13", "passwd", "file:///etc/passwd")) +
                            dayBlock("20240109", cell("14", "other", "other.html")) +
                            dayBlock("20240110", cell("16", "otherquery", "other.html?ID=15")) +
                            dayBlock("20240111", cell("17", "visitor", "index.html?ID=15"));
    writeFile(index(), page);
    load();
    ASSERT_TRUE(click(QStringLiteral("visitor"), [this] { return !clicked.isEmpty(); }));
    const QStringList reported{indexUrl(QStringLiteral("ID=15"))};
    ASSERT_EQ(clicked, reported);

    const struct {
        const char* id;
        QUrl target;
    } links[] = {
        {"remote", QUrl(QStringLiteral("http://example.invalid/"))},
        {"passwd", QUrl(QStringLiteral("file:///etc/passwd"))},
        {"other", QUrl::fromLocalFile(env.file(QStringLiteral("other.html")))},
        {"otherquery", QUrl::fromLocalFile(env.file(QStringLiteral("other.html")))},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.id);
        EXPECT_FALSE(platform::SafePage::isAllowed(link.target, env.folder()));
        const QString id = QString::fromLatin1(link.id);
        // The press focuses the link: that shows the click reached it.
        ASSERT_TRUE(click(id, [&] {
            return inspect(
                       QStringLiteral("document.activeElement ? document.activeElement.id : ''"))
                       .toString() == id;
        }));
        // A followed link would have changed the address well within this time.
        EXPECT_FALSE(QTest::qWaitFor([&] { return web->view()->url() != QUrl(indexUrl()); }, 3000))
            << web->view()->url().toString().toStdString();
        EXPECT_EQ(completed, QStringList{indexUrl()});
        EXPECT_EQ(clicked, reported);
        EXPECT_FALSE(plainText().contains(QStringLiteral("OTHER PAGE")));
    }
}

// A clicked link is reported, not loaded: the page stays as it is, scrolled where it was.
TEST_F(WebViewTest, BothLinkFormsAreReportedWithTheirQueryAndThePageStays) {
    QByteArray page = pageHead();
    for (int d = 1; d <= 20; ++d) page += dayBlock("202401" + QByteArray::number(d + 10), "");
    page += dayBlock("20240131",
                     "<TD COLSPAN=20><A ID=appointment STYLE=\"display:block;width:400px;"
                     "height:40px\" HREF=\"index.html?ID=15\">Visitor</A></TD>");
    writeFile(index(), page);
    load();
    // The click helper scrolls the link into sight: the page stands well below its top.
    const auto reported = [&](qsizetype n) { return [this, n] { return clicked.size() >= n; }; };
    ASSERT_TRUE(click(QStringLiteral("appointment"), reported(1)));
    EXPECT_EQ(clicked.last(), indexUrl(QStringLiteral("ID=15")));
    const int scrolled = scrollY();
    ASSERT_GT(scrolled, 200);

    // The link clicked again is reported again.
    ASSERT_TRUE(click(QStringLiteral("appointment"), reported(2)));
    EXPECT_EQ(clicked.last(), indexUrl(QStringLiteral("ID=15")));

    // The day heading: the first link of the day block.
    const QVariant marked = inspect(QStringLiteral(
        "document.querySelector('a[href=\"index.html?DATE=20240131\"]').id='day'; 1"));
    ASSERT_EQ(marked.toInt(), 1);
    ASSERT_TRUE(click(QStringLiteral("day"), reported(3)));
    EXPECT_EQ(clicked.last(), indexUrl(QStringLiteral("DATE=20240131")));

    // Nothing was loaded for the clicks: the page, its address and its position are as they were.
    // No event marks a load that did not begin, so the view is given a while to show one.
    QTest::qWait(500);
    EXPECT_EQ(completed, QStringList{indexUrl()});
    EXPECT_EQ(web->view()->url().toString(), indexUrl());
    EXPECT_EQ(scrollY(), scrolled);
}

// Only the program's own navigate loads a page: a refresh, a redirect or a form the page holds
// is refused, and none of them counts as a click.
TEST_F(WebViewTest, ARefreshARedirectOrAFormLoadsNothing) {
    const struct {
        const char* name;
        QByteArray markup;
        const char* submit;  // the id of a button to press, if any
    } cases[] = {
        {"a refresh to an appointment",
         "<meta http-equiv=\"refresh\" content=\"0;url=index.html?ID=5\">", nullptr},
        {"a refresh of the page itself", "<meta http-equiv=\"refresh\" content=\"0\">", nullptr},
        {"a form that goes to an appointment",
         "<FORM ACTION=\"index.html\"><INPUT TYPE=hidden NAME=ID VALUE=5><INPUT ID=go "
         "TYPE=submit STYLE=\"width:200px;height:40px\" VALUE=go></FORM>",
         "go"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(index(),
                  pageHead() + dayBlock("20240107", "<TD COLSPAN=20>" + c.markup + "</TD>"));
        completed.clear();
        load();
        if (c.submit) {
            const QString id = QString::fromLatin1(c.submit);
            ASSERT_TRUE(click(id, [&] {
                return inspect(QStringLiteral(
                                   "document.activeElement ? document.activeElement.id : ''"))
                           .toString() == id;
            }));
        }
        // A refresh of 0 seconds, or a submitted form, would have loaded well within this time.
        EXPECT_FALSE(QTest::qWaitFor([&] { return completed.size() > 1; }, 3000))
            << completed.join(u' ').toStdString();
        EXPECT_EQ(web->view()->url().toString(), indexUrl());
        EXPECT_TRUE(clicked.isEmpty()) << clicked.join(u' ').toStdString();
    }
}

// The engine puts a page loaded again at its address back where the old one was scrolled to;
// a new period must begin at its top, and only the auto-refresh keeps the place.
TEST_F(WebViewTest, ANewPageStandsAtItsTopUnlessItKeepsThePlace) {
    QByteArray page = pageHead();
    for (int d = 0; d < 90; ++d) page += dayBlock(QByteArray::number(20240101 + d % 28), "");
    writeFile(index(), page);
    load();
    for (Scroll scroll : {Scroll::Top, Scroll::Keep, Scroll::Top}) {
        SCOPED_TRACE(scroll == Scroll::Top ? "top" : "keep");
        inspect(QStringLiteral("window.scrollTo(0, 1500); 1"));
        ASSERT_EQ(scrollY(), 1500);
        // A page that changed (one left the same is not loaded again).
        page += dayBlock("20240301", "");
        writeFile(index(), page);
        load(scroll);
        if (scroll == Scroll::Keep) {
            // The engine restores the position once the page has grown.
            EXPECT_TRUE(QTest::qWaitFor([&] { return scrollY() == 1500; }, kWebTimeout))
                << scrollY();
        } else {
            // Nothing marks the moment the engine would have restored it: a page at its top
            // must still be there a while after its load.
            QTest::qWait(300);
            EXPECT_EQ(scrollY(), 0);
        }
    }
}

// A renderer that died answers no script: the next page still loads, and the pages after it
// stand at their top again.
TEST_F(WebViewTest, AfterTheRendererDiedTheNextPagesStillLoad) {
    QByteArray days = pageHead();
    for (int d = 0; d < 90; ++d) days += dayBlock(QByteArray::number(20240101 + d % 28), "");
    writeFile(index(), days);
    load();
    QSignalSpy gone(page(), &QWebEnginePage::renderProcessTerminated);
    ASSERT_GT(page()->renderProcessPid(), 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(page()->renderProcessPid()), SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.count() > 0; }, kWebTimeout));
    load();
    EXPECT_TRUE(plainText().contains(QStringLiteral("2024")));
    inspect(QStringLiteral("window.scrollTo(0, 1500); 1"));
    ASSERT_EQ(scrollY(), 1500);
    load();
    // As above: a page at its top must still be there a while after its load.
    QTest::qWait(300);
    EXPECT_EQ(scrollY(), 0);
}

TEST(SafePageTest, AllowsOnlyIndexHtmlOfTheProgramFolder) {
    const QString folder = QStringLiteral("/tmp/kromo-folder");
    const auto local = [&](const QString& path, const QString& query = QString()) {
        QUrl u = QUrl::fromLocalFile(path);
        if (!query.isEmpty()) u.setQuery(query);
        return u;
    };
    const QUrl allowed[] = {
        local(folder + QStringLiteral("/index.html")),
        local(folder + QStringLiteral("/index.html"), QStringLiteral("ID=15")),
        local(folder + QStringLiteral("/index.html"), QStringLiteral("DATE=20240107")),
        local(folder + QStringLiteral("/./index.html")),
    };
    const QUrl refused[] = {
        QUrl(QStringLiteral("http://example.invalid/")),
        QUrl(QStringLiteral("https://example.invalid/index.html")),
        QUrl(QStringLiteral("file:///etc/passwd")),
        QUrl(QStringLiteral("file://example.invalid") + folder + QStringLiteral("/index.html")),
        QUrl(QStringLiteral("data:text/html,<b>x</b>")),
        QUrl(QStringLiteral("about:blank")),
        local(folder + QStringLiteral("/other.html")),
        local(folder + QStringLiteral("/index.html.bak")),
        local(folder + QStringLiteral("/sub/index.html")),
        local(folder + QStringLiteral("/../index.html")),
        local(QStringLiteral("/tmp/kromo-folder2/index.html")),
    };
    for (const QUrl& u : allowed)
        EXPECT_TRUE(platform::SafePage::isAllowed(u, folder)) << u.toString().toStdString();
    for (const QUrl& u : refused)
        EXPECT_FALSE(platform::SafePage::isAllowed(u, folder)) << u.toString().toStdString();
}

TEST_F(WebViewTest, APageOfNinetyDaysWithOneJapaneseTitleAtItsEndIsReadAsUtf8) {
    QByteArray page = pageHead();
    for (int d = 0; d < 90; ++d) {
        QByteArray cells;
        for (int a = 0; a < 10; ++a)
            cells += "<TD COLSPAN=4 BGCOLOR=#FFB693><A HREF=\"index.html?ID=" +
                     QByteArray::number(d * 10 + a) + "\">Appointment " + QByteArray::number(a) +
                     "</A></TD>";
        if (d == 89)
            cells +=
                "<TD COLSPAN=4 BGCOLOR=#FFB693><A HREF=\"index.html?ID=999\">"
                "会議の予定</A></TD>";
        page += dayBlock(QByteArray::number(20240101 + d % 28), cells);
    }
    ASSERT_GT(page.size(), 150000);
    writeFile(index(), page);
    load();
    const QString text = plainText();
    EXPECT_TRUE(text.contains(QStringLiteral("会議の予定"))) << text.right(200).toStdString();
}

// The words of dayNote stand under their day's heading, as text, the page's file unchanged; a
// day without words gets none, and a page whose words change is shown again although its file
// stays the same.
TEST_F(WebViewTest, DayNotesStandUnderTheirHeadingsAsText) {
    const QByteArray page =
        pageHead() + dayBlock("20230122", "") + dayBlock("20230123", "") + dayBlock("20230124", "");
    writeFile(index(), page);
    const std::map<QString, QString> words = {
        {QStringLiteral("20230122"), QStringLiteral("先勝")},
        {QStringLiteral("20230124"), QStringLiteral("<b id=\"bold\">x</b>")}};
    web->dayNote = [&](const QString& key) {
        const auto it = words.find(key);
        return it == words.end() ? QString() : it->second;
    };
    load();
    const QString notes = QStringLiteral(
        "Array.from(document.querySelectorAll('.kromo-day-note')).map(function (n) {"
        "  return n.closest('td').querySelector('a').getAttribute('href').slice(16) + '=' +"
        "         n.textContent; }).join('|')");
    EXPECT_EQ(inspect(notes).toString(),
              QStringLiteral("20230122=先勝|20230124=<b id=\"bold\">x</b>"));
    EXPECT_FALSE(inspect(QStringLiteral("!!document.getElementById('bold')")).toBool());
    EXPECT_EQ(testing_support::readAll(index()), page);

    // The choice cleared: the same file, shown again without the words.
    web->dayNote = nullptr;
    load(Scroll::Keep);
    EXPECT_EQ(inspect(notes).toString(), QString());
}

// A start warms the engine up while it reads its database: the blank document that starts the
// renderer is never reported, the first page then loads whether the blank one has finished or
// not and whichever way it keeps the scroll, and it loads in the renderer the warm-up started.
TEST_F(WebViewTest, AWarmedUpViewReportsOnlyItsFirstPageAndKeepsItsRenderer) {
    writeFile(index(), pageHead() + dayBlock("20240107",
                                             "<TD COLSPAN=4 BGCOLOR=#FFB693><A "
                                             "HREF=\"index.html?ID=3\">面談</A></TD>"));
    for (const Scroll scroll : {Scroll::Top, Scroll::Keep}) {
        for (const bool blankFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << (scroll == Scroll::Top ? "top" : "keep")
                                            << (blankFirst ? ", after the blank page" : ""));
            platform::QtWebView warm(host.get(), env.folder());
            QStringList done;
            warm.documentComplete = [&](const QString& url) { done << url; };
            auto* view = static_cast<QWebEngineView*>(warm.widget());
            QSignalSpy finished(view, &QWebEngineView::loadFinished);
            warm.warmUp();
            qint64 renderer = 0;
            if (blankFirst) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWebTimeout));
                EXPECT_TRUE(finished.at(0).at(0).toBool()) << "the blank page was refused";
                renderer = view->page()->renderProcessPid();
                EXPECT_GT(renderer, 0);
                EXPECT_EQ(done, QStringList{});
            }
            warm.navigate(index(), scroll);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, kWebTimeout));
            QTest::qWait(200);  // a second report, the fault, would come this soon after
            EXPECT_EQ(done, QStringList{indexUrl()});
            EXPECT_TRUE(testing_support::plainText(view->page()).contains(QStringLiteral("面談")));
            if (blankFirst) {
                EXPECT_EQ(view->page()->renderProcessPid(), renderer);
            }
        }
    }
}

TEST(SandboxTest, TurnedOffOnlyForRoot) {
    EXPECT_TRUE(platform::sandboxMustBeOff(0));
    for (unsigned uid : {1u, 1000u, 65534u, 4294967295u})
        EXPECT_FALSE(platform::sandboxMustBeOff(uid)) << uid;

    // And the environment of this very process follows that decision.
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    platform::prepareWebEngineEnvironment();
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"),
              ::geteuid() == 0 ? QByteArray("1") : QByteArray());
    if (saved.isNull())
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    else
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
}

}  // namespace
