// The month view's widget: painting, and telling a click on a day from a double click.
#include "month_view/month_view.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace month_view {

namespace {

QDate qdateOf(const std::chrono::year_month_day& d) {
    return QDate(int(d.year()), int(unsigned(d.month())), int(unsigned(d.day())));
}

}  // namespace

MonthView::MonthView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    clickTimer_.setSingleShot(true);
    connect(&clickTimer_, &QTimer::timeout, this, [this] {
        if (dayClicked) dayClicked(clickedDay_);
    });
}

void MonthView::setContent(MonthContent content, Style style) {
    content_ = std::move(content);
    style_ = std::move(style);
    rearrange();
}

void MonthView::rearrange() {
    arrangement_ = arrange(QRectF(rect()).adjusted(4, 0, -4, -4), content_, style_, this);
    update();
}

void MonthView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rearrange();
}

bool MonthView::event(QEvent* event) {
    // A title or holiday cut short by its place shows whole under the pointer.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = textAt(arrangement_, help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void MonthView::paintEvent(QPaintEvent*) {
    if (content_.year == 0) return;
    QPainter painter(this);
    paint(painter, arrangement_, style_);
}

void MonthView::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || content_.year == 0) return;
    // The release that ends a double click opens nothing more.
    if (doubleClicked_) {
        doubleClicked_ = false;
        return;
    }
    const std::optional<Hit> hit = hitAt(arrangement_, event->position());
    if (!hit) return;
    if (hit->id != 0) {
        if (appointmentClicked) appointmentClicked(hit->id);
        return;
    }
    // A day waits to see whether a second click makes it a double click.
    clickedDay_ = qdateOf(hit->date);
    clickTimer_.start(QApplication::doubleClickInterval());
}

void MonthView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || content_.year == 0) return;
    const std::optional<Hit> hit = hitAt(arrangement_, event->position());
    if (!hit || hit->id != 0) return;
    clickTimer_.stop();
    doubleClicked_ = true;
    if (dayDoubleClicked) dayDoubleClicked(qdateOf(hit->date));
}

}  // namespace month_view
