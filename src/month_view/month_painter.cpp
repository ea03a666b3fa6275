// Painting the month: its arrangement in a rectangle, the painting itself, and what a point hits.
#include "month_view/month_painter.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "common/date.h"
#include "platform/textfile.h"
#include "settings/settings.h"

namespace month_view {

namespace {

const char* const kWeekdays[7] = {"日", "月", "火", "水", "木", "金", "土"};

QColor colorOf(const QString& value, const char* key) {
    return QColor(QLatin1Char('#') + settings::colorOrDefault(value, key));
}

// 0 for Sunday to 6 for Saturday.
int weekdayIndex(const std::chrono::year_month_day& d) {
    return common::weekdayNumber(d) - 1;
}

QColor fillOf(const Style& style, int color) {
    return style.appointment[static_cast<std::size_t>(color >= 1 && color <= 4 ? color : 0)];
}

}  // namespace

Style styleOf(const settings::Settings& s, const QFont& font) {
    Style out;
    out.holiday = colorOf(s.holidayColor, "rd");
    out.saturday = colorOf(s.saturdayColor, "bl");
    out.border = colorOf(s.borderColor, "tl");
    out.hourRow = colorOf(s.hourRowColor, "tm");
    out.appointment[0] = colorOf(s.tableColor, "tc");
    out.appointment[1] = colorOf(s.appointmentColor[1], "1");
    out.appointment[2] = colorOf(s.appointmentColor[2], "2");
    out.appointment[3] = colorOf(s.appointmentColor[3], "3");
    out.appointment[4] = colorOf(s.appointmentColor[4], "tc");
    out.font = font;
    return out;
}

QString monthHeading(int year, int month) {
    return QStringLiteral("%1年%2月").arg(year).arg(month);
}

QRectF Arrangement::cell(int week, int column) const {
    const qreal top = area.top() + titleHeight + headerHeight;
    return QRectF(area.left() + column * cellWidth, top + week * cellHeight, cellWidth, cellHeight);
}

QRectF Arrangement::lane(int week, int firstColumn, int lastColumn, int lane) const {
    const QRectF first = cell(week, firstColumn);
    return QRectF(first.left() + 1, first.top() + lineHeight * (lane + 1) + 1,
                  cellWidth * (lastColumn - firstColumn + 1) - 2, lineHeight - 1);
}

Arrangement arrange(const QRectF& area, const MonthContent& content, const Style& style,
                    const QPaintDevice* device) {
    Arrangement a;
    a.area = area;
    const QFontMetricsF metrics =
        device ? QFontMetricsF(style.font, device) : QFontMetricsF(style.font);
    a.lineHeight = std::ceil(metrics.height()) + 2;
    a.titleHeight = a.lineHeight + 4;
    a.headerHeight = a.lineHeight;
    const int weeks =
        static_cast<int>(monthDays(content.year, content.month, content.mondayFirst).size() / 7);
    a.cellWidth = area.width() / 7;
    a.cellHeight =
        std::max<qreal>(a.lineHeight * 2, (area.height() - a.titleHeight - a.headerHeight) / weeks);
    const int lanes = std::max(1, static_cast<int>((a.cellHeight - 2) / a.lineHeight) - 1);
    a.layout =
        layOutMonth(content.year, content.month, content.mondayFirst, content.entries, lanes);
    return a;
}

namespace {

void paintTitle(QPainter& painter, const Arrangement& a, const Style& style) {
    QFont titleFont = style.font;
    titleFont.setBold(true);
    titleFont.setPointSizeF(style.font.pointSizeF() * 1.3);
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(a.area.left(), a.area.top(), a.area.width(), a.titleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, monthHeading(a.layout.year, a.layout.month));
    painter.setFont(style.font);
}

void paintWeekdays(QPainter& painter, const Arrangement& a, const Style& style) {
    for (int c = 0; c < 7; ++c) {
        const int weekday = (c + (a.layout.mondayFirst ? 1 : 0)) % 7;
        const QRectF r(a.area.left() + c * a.cellWidth, a.area.top() + a.titleHeight, a.cellWidth,
                       a.headerHeight);
        painter.fillRect(r, style.hourRow);
        painter.setPen(Qt::black);
        painter.drawText(r, Qt::AlignCenter, QString::fromUtf8(kWeekdays[weekday]));
    }
}

// The `i`th day of the month's grid: ground, number, holiday, and its own lines.
void paintDay(QPainter& painter, const Arrangement& a, const Style& style,
              const QFontMetricsF& metrics, int i) {
    const Day& d = a.layout.days[static_cast<std::size_t>(i)];
    const QRectF r = a.cell(i / 7, i % 7);
    painter.fillRect(r, d.inMonth ? QColor(Qt::white) : QColor(0xee, 0xee, 0xee));
    // The day's number on the ground the page gives its heading: the holiday colour for
    // Sundays and holidays, the Saturday colour for Saturdays.
    const int weekday = weekdayIndex(d.date);
    const QRectF head(r.left() + 3, r.top(), r.width() - 6, a.lineHeight);
    const QRectF headGround(r.left(), r.top(), r.width(), a.lineHeight);
    if (d.inMonth && (!d.holiday.isEmpty() || weekday == 0))
        painter.fillRect(headGround, style.holiday);
    else if (d.inMonth && weekday == 6)
        painter.fillRect(headGround, style.saturday);
    painter.setPen(d.inMonth ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    const QString number = QString::number(static_cast<unsigned>(d.date.day()));
    painter.drawText(head, Qt::AlignLeft | Qt::AlignVCenter, number);
    if (!d.holiday.isEmpty()) {
        const qreal after = metrics.horizontalAdvance(number) + 4;
        painter.drawText(head.adjusted(after, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         d.holiday);
    }
    for (const Line& line : d.lines) {
        const QRectF lr = a.lane(i / 7, i % 7, i % 7, line.lane);
        if (line.more) {
            painter.setPen(QColor(0x55, 0x55, 0x55));
            painter.drawText(lr.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, line.text);
            continue;
        }
        // A square of the appointment's colour, then its start and title.
        const qreal side = std::round(lr.height() * 0.5);
        const QRectF mark(lr.left() + 2, lr.center().y() - side / 2, side, side);
        painter.fillRect(mark, fillOf(style, line.color));
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawRect(mark);
        painter.setPen(Qt::black);
        const QRectF text = lr.adjusted(side + 5, 0, 0, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, line.text);
    }
}

// The bars, over the days they cross.
void paintBars(QPainter& painter, const Arrangement& a, const Style& style) {
    for (const Bar& b : a.layout.bars) {
        const QRectF r = a.lane(b.week, b.firstColumn, b.lastColumn, b.lane).adjusted(1, 0, -1, 0);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.setBrush(fillOf(style, b.color));
        painter.drawRoundedRect(r, b.continuesBefore || b.continuesAfter ? 0 : 3, 3);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(Qt::black);
        const QString text = (b.continuesBefore ? QStringLiteral("◀ ") : QString()) + b.text;
        painter.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

// The grid over it all.
void paintGrid(QPainter& painter, const Arrangement& a, const Style& style) {
    const MonthLayout& m = a.layout;
    painter.setPen(style.border);
    const qreal top = a.area.top() + a.titleHeight;
    const qreal bottom = a.cell(m.weeks - 1, 0).bottom();
    for (int c = 0; c <= 7; ++c) {
        const qreal x = a.area.left() + c * a.cellWidth;
        painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    }
    painter.drawLine(QPointF(a.area.left(), top), QPointF(a.area.left() + 7 * a.cellWidth, top));
    for (int w = 0; w <= m.weeks; ++w) {
        const qreal y = top + a.headerHeight + w * a.cellHeight;
        painter.drawLine(QPointF(a.area.left(), y), QPointF(a.area.left() + 7 * a.cellWidth, y));
    }
}

}  // namespace

void paint(QPainter& painter, const Arrangement& a, const Style& style) {
    painter.save();
    painter.setFont(style.font);
    const QFontMetricsF metrics(style.font, painter.device());
    // A text longer than its place is cut at the place's edge, as drawText clips to its
    // rectangle: eliding every line would lay each text out twice, a good part of painting a
    // month.
    paintTitle(painter, a, style);
    paintWeekdays(painter, a, style);
    for (int i = 0; i < static_cast<int>(a.layout.days.size()); ++i)
        paintDay(painter, a, style, metrics, i);
    paintBars(painter, a, style);
    paintGrid(painter, a, style);
    painter.restore();
}

std::optional<Hit> hitAt(const Arrangement& a, const QPointF& point) {
    const MonthLayout& m = a.layout;
    const qreal top = a.area.top() + a.titleHeight + a.headerHeight;
    if (point.x() < a.area.left() || point.y() < top || a.cellWidth <= 0 || a.cellHeight <= 0)
        return std::nullopt;
    const int column = static_cast<int>((point.x() - a.area.left()) / a.cellWidth);
    const int week = static_cast<int>((point.y() - top) / a.cellHeight);
    if (column > 6 || week >= m.weeks) return std::nullopt;
    const std::size_t index = static_cast<std::size_t>(week) * 7 + static_cast<std::size_t>(column);
    Hit hit{m.days[index].date};
    for (const Bar& b : m.bars)
        if (b.week == week && column >= b.firstColumn && column <= b.lastColumn &&
            a.lane(week, b.firstColumn, b.lastColumn, b.lane).contains(point))
            hit.id = b.id;
    for (const Line& line : m.days[index].lines)
        if (a.lane(week, column, column, line.lane).contains(point)) {
            hit.id = line.id;
            hit.more = line.more > 0;
        }
    return hit;
}

QString textAt(const Arrangement& a, const QPointF& point) {
    const std::optional<Hit> hit = hitAt(a, point);
    if (!hit) return {};
    const MonthLayout& m = a.layout;
    if (hit->id != 0) {
        for (const Day& d : m.days)
            for (const Line& line : d.lines)
                if (line.id == hit->id) return line.text;
        for (const Bar& b : m.bars)
            if (b.id == hit->id) return b.text;
    }
    for (std::size_t i = 0; i < m.days.size(); ++i) {
        if (m.days[i].date != hit->date) continue;
        const QRectF cell = a.cell(static_cast<int>(i / 7), static_cast<int>(i % 7));
        if (point.y() < cell.top() + a.lineHeight) return m.days[i].holiday;
    }
    return {};
}

void printMonth(QPagedPaintDevice& device, const MonthContent& content, const Style& style) {
    QPainter painter(&device);
    // The painter's origin is the printable area's corner; the font, in points, keeps its size
    // on paper.
    const Arrangement a =
        arrange(QRectF(0, 0, device.width(), device.height()), content, style, &device);
    paint(painter, a, style);
}

common::Status writeMonthPdf(const QString& file, const MonthContent& content, const Style& style,
                             const QStringList& keep, const QPageLayout& layout) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(layout);
        writer.setResolution(300);
        writer.setTitle(monthHeading(content.year, content.month));
        printMonth(writer, content, style);
    }
    try {
        platform::writeChosenFile(file, buffer.data(), 0600, keep);
    } catch (const platform::FileError&) {
        return common::Status::failure(common::Status::Kind::Io,
                                       QStringLiteral("PDF ファイルを書き出せませんでした。"));
    }
    return common::Status::ok();
}

}  // namespace month_view
