// The real web view under the auto-refresh: a page written again with the same bytes is not
// loaded again (the view would blank for a moment), a changed one is, and links and pictures
// cannot be dragged out of the page with its file:// address.
#include <gtest/gtest.h>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <memory>

#include "platform/web_view.h"
#include "support/fakes.h"
#include "support/webview_helpers.h"

namespace {

using platform::Scroll;
using testing_support::kWebTimeout;

QByteArray dayPage(const QByteArray& title) {
    return "<BODY BGCOLOR=#CDE7E7>\r\n<TABLE BORDER=1><TR><TD><A HREF=\"index.html?DATE=20240107\">"
           "2024<BR>1/7</A></TD><TD><A HREF=\"index.html?ID=3\">" +
           title + "</A><IMG SRC=\"p.gif\"></TD></TR>\r\n";
}

TEST(WebViewRefreshTest, AnUnchangedPageIsNotLoadedAgainAndNothingDrags) {
    testing_support::Env env;
    QWidget host;
    host.resize(800, 600);
    platform::QtWebView web(&host, env.folder());
    web.view()->resize(800, 600);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QSignalSpy started(web.view(), &QWebEngineView::loadStarted);
    QSignalSpy finished(web.view(), &QWebEngineView::loadFinished);
    const QString index = env.file(QStringLiteral("index.html"));
    const auto write = [&](const QByteArray& bytes) {
        QFile f(index);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };

    write(dayPage("会議"));
    web.navigate(index, Scroll::Top);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWebTimeout));

    // The refresh writes the same bytes: nothing is loaded.
    write(dayPage("会議"));
    web.navigate(index, Scroll::Keep);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(finished.count(), 1);

    // Changed, it is loaded, in place. A load of the unchanged page would have begun before
    // this one, and been counted with it.
    write(dayPage("面談"));
    web.navigate(index, Scroll::Keep);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 2; }, kWebTimeout));
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(finished.count(), 2);
    EXPECT_TRUE(testing_support::plainText(web.view()->page()).contains(QStringLiteral("面談")));

    // Neither links nor pictures offer themselves for dragging.
    const QVariant drag = testing_support::inspect(
        web.view()->page(),
        QStringLiteral("Array.from(document.querySelectorAll('a, img')).map(e => e.draggable)"
                       ".join(',')"));
    EXPECT_EQ(drag.toString(), QStringLiteral("false,false,false"));
}

}  // namespace
