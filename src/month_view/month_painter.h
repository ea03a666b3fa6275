// The month painted with QPainter: on the screen (MonthView), on paper and into a PDF file, all
// from one arrangement, which also says what lies under a point.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "common/status.h"
#include "month_view/month_layout.h"
#include "settings/param_keys.h"

class QPainter;
class QPageLayout;
class QPagedPaintDevice;
class QPaintDevice;

namespace month_view {

// What a month view shows: the month, its first weekday, and the appointments of its weeks.
struct MonthContent {
    int year = 0, month = 0;
    bool mondayFirst = false;
    std::vector<Entry> entries;
};

// The colours of the page's settings, as the month is painted in them.
struct Style {
    QColor holiday, saturday, border, hourRow;
    std::array<QColor, 5> appointment;  // by colour number; 0 for an unknown one (tableColor)
    QFont font;
};
Style styleOf(const settings::Settings& s, const QFont& font);

// Where each part of the month stands in `area`: a title line (「2027年1月」), the weekday
// names, then the weeks, each cell a line of its day number and holiday, then its lanes.
struct Arrangement {
    QRectF area;
    qreal titleHeight = 0, headerHeight = 0, lineHeight = 0, cellWidth = 0, cellHeight = 0;
    MonthLayout layout;

    QRectF cell(int week, int column) const;
    // The lane `lane` of a cell, or of a bar from `firstColumn` to `lastColumn`.
    QRectF lane(int week, int firstColumn, int lastColumn, int lane) const;
};

// Lays `content` out in `area` with as many lanes to a day as the cells' height holds at the
// style's font (at least one), measured on `device` (the screen when none).
Arrangement arrange(const QRectF& area, const MonthContent& content, const Style& style,
                    const QPaintDevice* device = nullptr);

void paint(QPainter& painter, const Arrangement& a, const Style& style);

// What lies at `point`: the day (always, inside the grid), and the appointment whose line or
// bar is there (id), or 「他 N 件」 (more). Nothing outside the grid.
struct Hit {
    std::chrono::year_month_day date;
    qint64 id = 0;
    bool more = false;
};
std::optional<Hit> hitAt(const Arrangement& a, const QPointF& point);

// The whole text of what stands at `point`, which its place may cut short: an appointment's line
// or bar, or the holiday's name on its day's first line. Empty elsewhere.
QString textAt(const Arrangement& a, const QPointF& point);

// 「2027年1月」.
QString monthHeading(int year, int month);

// Paints the month on one sheet of `device` (a printer, a PDF writer), its heading above.
void printMonth(QPagedPaintDevice& device, const MonthContent& content, const Style& style);

// Writes the month as a one-sheet PDF file at `file` on paper of `layout`, as
// platform::writeChosenFile writes (never onto one of `keep`). A failure (Io) with the file
// left as it was.
common::Status writeMonthPdf(const QString& file, const MonthContent& content, const Style& style,
                             const QStringList& keep, const QPageLayout& layout);

}  // namespace month_view
