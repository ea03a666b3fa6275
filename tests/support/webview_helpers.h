// Reading and clicking the real web view in tests: what the page holds, where an element
// stands, and a mouse click on it as a user makes one.
#pragma once

#include <QPoint>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QWebEnginePage;
class QWebEngineView;

namespace testing_support {

// Long enough for Chromium to start and render on a loaded machine.
constexpr int kWebTimeout = 30000;

// The value of `code` run in the application's own script world, which runs even with the
// page's JavaScript off; the page cannot see or change it. An invalid QVariant (and a failed
// expectation) when no answer came within kWebTimeout.
QVariant inspect(QWebEnginePage* page, const QString& code);

// The page's text and its markup as the view holds them now; empty after a timeout.
QString plainText(QWebEnginePage* page);
QString html(QWebEnginePage* page);

// The middle of the first box of the element that `selector` finds, in the view's
// coordinates, after scrolling it into sight; nothing when no element matches or it has no box.
std::optional<QPoint> centreOf(QWebEnginePage* page, const QString& selector);

// Presses and releases the left button on the middle of the element `selector` finds, as a
// user would, on the widget that takes the view's input; repeats until `landed` holds (the
// renderer does not hit-test before its first frames), waiting up to `settle` ms after each
// click. False when it never held or the element is not there.
bool clickElement(QWebEngineView* view, const QString& selector,
                  const std::function<bool()>& landed, int settle = 5000);

}  // namespace testing_support
