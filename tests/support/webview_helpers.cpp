// Test helpers over the real QWebEngineView.
#include "support/webview_helpers.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

namespace testing_support {

namespace {

// Waits for an answer the page hands to a callback.
template <typename T, typename Ask>
std::optional<T> answer(Ask&& ask) {
    // The result lives on the heap and the callback holds its own share of it. An answer that
    // comes after the wait has timed out then writes to memory that still exists, not to a local
    // of a function that has returned.
    auto result = std::make_shared<std::optional<T>>();
    ask([result](const T& v) { *result = v; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, kWebTimeout);
    // Still empty when the time ran out, which the callers report as a failed expectation.
    return *result;
}

// `text` as a JavaScript string literal.
QString jsString(const QString& text) {
    // The text is wrapped in an array because a QJsonDocument holds an array or an object at its
    // top. JSON does the escaping, and cutting the first and last byte removes the brackets:
    // a[id="x"] becomes ["a[id=\"x\"]"] and then "a[id=\"x\"]", quotes included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

QVariant inspect(QWebEnginePage* page, const QString& code) {
    const std::optional<QVariant> v = answer<QVariant>(
        [&](auto done) { page->runJavaScript(code, QWebEngineScript::ApplicationWorld, done); });
    // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT; the test is
    // marked as failed and goes on with an invalid QVariant.
    EXPECT_TRUE(v.has_value()) << "no answer to " << code.toStdString();
    return v.value_or(QVariant());
}

QString plainText(QWebEnginePage* page) {
    const std::optional<QString> t = answer<QString>([&](auto done) { page->toPlainText(done); });
    EXPECT_TRUE(t.has_value()) << "no page text";
    return t.value_or(QString());
}

QString html(QWebEnginePage* page) {
    const std::optional<QString> t = answer<QString>([&](auto done) { page->toHtml(done); });
    EXPECT_TRUE(t.has_value()) << "no page markup";
    return t.value_or(QString());
}

std::optional<QPoint> centreOf(QWebEnginePage* page, const QString& selector) {
    // The first box, not the bounding one: a link broken over lines (a day heading holds a
    // block) has a bounding box that covers ground outside the link.
    const QString code = QStringLiteral(
                             "(function(){var e=document.querySelector(%1);if(!e)return [];"
                             "e.scrollIntoView({block:'nearest',inline:'nearest'});"
                             "var rs=e.getClientRects();"
                             "for(var i=0;i<rs.length;++i){var r=rs[i];"
                             "if(r.width>0&&r.height>0)return [r.left+r.width/2,r.top+r.height/2];}"
                             "return [];})()")
                             .arg(jsString(selector));
    // A timeout gives an invalid QVariant, whose list is empty, so it ends in the same nullopt as
    // an element that was not found or has no box with an area.
    const QVariantList r = inspect(page, code).toList();
    if (r.size() != 2) return std::nullopt;
    return QPoint(qRound(r[0].toDouble()), qRound(r[1].toDouble()));
}

bool clickElement(QWebEngineView* view, const QString& selector,
                  const std::function<bool()>& landed, int settle) {
    // The position and the input widget are looked up again for each click, because the page may
    // have moved or been laid out anew since the last one. With ten attempts the whole call can
    // wait up to ten times `settle`.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::optional<QPoint> at = centreOf(view->page(), selector);
        // The view passes its input to a child widget, its focus proxy, so the mouse events go
        // there; sent to the view itself they would not reach the page.
        QWidget* target = view->focusProxy();
        if (!at || !target) return false;
        QTest::mouseMove(target, *at);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, *at);
        if (QTest::qWaitFor(landed, settle)) return true;
    }
    return false;
}

}  // namespace testing_support
