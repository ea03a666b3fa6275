// The month view: a widget that paints one month (month_painter.h) and says what the user
// clicked; the main window decides what opens.
#pragma once

#include <QDate>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "month_view/month_painter.h"

namespace month_view {

class MonthView : public QWidget {
    Q_OBJECT
  public:
    explicit MonthView(QWidget* parent = nullptr);

    void setContent(MonthContent content, Style style);
    const MonthContent& content() const { return content_; }
    // The arrangement of the last painting or resize (what a point hits).
    const Arrangement& arrangement() const { return arrangement_; }

    // A click on a day (its ground, or 「他 N 件」), once the double-click time has passed without
    // a second click.
    std::function<void(const QDate&)> dayClicked;
    // A double click on a day.
    std::function<void(const QDate&)> dayDoubleClicked;
    // A click on an appointment's line or bar: the ID of its first day's row.
    std::function<void(qint64)> appointmentClicked;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void rearrange();

    MonthContent content_;
    Style style_;
    Arrangement arrangement_;
    QTimer clickTimer_;  // the wait for a second click
    QDate clickedDay_;
    bool doubleClicked_ = false;
};

}  // namespace month_view
