// The page on paper: a web page of its own that never shows, loaded from a temporary folder,
// then Chromium's printing to a PDF file or to the printer.
#include "print/print.h"

#include <sys/stat.h>

#include <cstdio>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "common/date.h"
#include "koyomi/era.h"
#include "platform/textfile.h"
#include "platform/web_view.h"
#include "store/guarded.h"
#include "view/page.h"

namespace print {

common::Result<QByteArray> periodPage(const settings::Settings& s, ViewDate first,
                                      store::Database& db) {
    return store::guarded([&] {
        // The months the period lacks are built first, as the window builds them.
        view::preparePeriod(s, first, db);
        return view::pageText(s, first, db);
    });
}

common::Result<bool> withPeriodPage(const settings::Settings& s, ViewDate first,
                                    store::Database& db,
                                    const std::function<bool(const QByteArray& page)>& use) {
    return store::guarded([&] {
        store::Transaction months(db);
        view::preparePeriod(s, first, db);
        if (!use(view::pageText(s, first, db))) return false;
        try {
            months.commit();
        } catch (const store::Error&) {
            // What the page was used for stands; the months are built again when the period
            // is next shown.
        }
        return true;
    });
}

QByteArray printText(const QByteArray& pageText) {
    // The page has no HEAD; a STYLE before BODY lands there all the same. Each day is a row of
    // the outer table, each line of appointments a row of the inner one.
    return QByteArrayLiteral(
               "<STYLE>@media print{TR{break-inside:avoid;page-break-inside:avoid}"
               "BODY{-webkit-print-color-adjust:exact;print-color-adjust:exact}}</STYLE>\r\n") +
           pageText;
}

namespace {

// Moves the days of the page's table onto sheets: each sheet a table of its own under a line
// with the heading and the sheet's number, a new sheet begun before a day that would not fit
// whole. Arguments: the paper's printable width and height in CSS pixels, and the heading as
// a JSON array of one string. Answers the number of sheets.
const char* const kPaginate = R"JS(
(function (W, H, heading) {
  var body = document.body;
  var outer = body && body.querySelector('table');
  if (!outer) return 0;
  body.style.margin = '0';
  body.style.width = W + 'px';
  var headHeight = 24;
  // Left for rounding between this layout and the printed one.
  var room = (H - headHeight) * 0.94;
  var sheets = [[]], used = 0;
  Array.prototype.slice.call(outer.rows).forEach(function (row) {
    var height = row.getBoundingClientRect().height + 2;
    if (sheets[sheets.length - 1].length > 0 && used + height > room) {
      sheets.push([]);
      used = 0;
    }
    sheets[sheets.length - 1].push(row);
    used += height;
  });
  sheets.forEach(function (rows, i) {
    var head = document.createElement('div');
    head.style.cssText = 'display:flex;justify-content:space-between;font-weight:bold;' +
        'font-size:14px;height:' + headHeight + 'px;line-height:' + headHeight + 'px;' +
        (i > 0 ? 'break-before:page;page-break-before:always;' : '');
    var title = document.createElement('span');
    title.textContent = heading[0];
    var number = document.createElement('span');
    number.textContent = (i + 1) + ' / ' + sheets.length + ' ページ';
    head.appendChild(title);
    head.appendChild(number);
    var table = outer.cloneNode(false);
    var rowsOfSheet = document.createElement('tbody');
    rows.forEach(function (row) { rowsOfSheet.appendChild(row); });
    table.appendChild(rowsOfSheet);
    body.insertBefore(head, outer);
    body.insertBefore(table, outer);
  });
  body.removeChild(outer);
  return sheets.length;
})(%1, %2, %3)
)JS";

}  // namespace

QString periodHeading(int year, int month, int day, int days, bool eraYears) {
    const auto first = common::normalised(year, month, day);
    const auto last = common::normalised(year, month, day + days - 1);
    const auto text = [eraYears](const std::chrono::year_month_day& d) {
        const QString era = eraYears ? koyomi::eraYearText(d) : QString();
        return QStringLiteral("%1年%2%3月%4日")
            .arg(static_cast<int>(d.year()))
            .arg(era.isEmpty() ? QString() : QStringLiteral("（%1）").arg(era))
            .arg(static_cast<unsigned>(d.month()))
            .arg(static_cast<unsigned>(d.day()));
    };
    return QStringLiteral("%1～%2（%3日間）").arg(text(first), text(last)).arg(days);
}

QPageLayout defaultLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
}

PagePrinter::PagePrinter(const QByteArray& pageText, const QString& programFolder,
                         const platform::DayNote& dayNote)
    : dir_(std::make_unique<QTemporaryDir>()), view_(std::make_unique<QWebEngineView>()) {
    // The page lives in a folder of its own, so the safe page's rule (index.html of its folder,
    // nothing else) holds here as on the screen.
    auto* page = new platform::SafePage(dir_->path(), view_.get());
    page_ = page;
    view_->setPage(page_);
    QObject::connect(page_, &QWebEnginePage::loadFinished, page_, [this](bool ok) {
        loaded_ = true;
        loadOk_ = ok;
        if (auto then = std::exchange(pending_, nullptr)) then(ok);
    });
    const QString html = dir_->filePath(QStringLiteral("index.html"));
    QFile out(html);
    if (!dir_->isValid() || !out.open(QIODevice::WriteOnly) ||
        out.write(printText(pageText)) != printText(pageText).size() || !out.flush()) {
        loaded_ = true;
        return;
    }
    out.close();
    QFile::copy(QDir(programFolder).filePath(QStringLiteral("p.gif")),
                dir_->filePath(QStringLiteral("p.gif")));
    // The safe page loads only the address it was told to expect; a link clicked in a page
    // that never shows cannot happen, and would be refused like any other navigation.
    const QUrl url = QUrl::fromLocalFile(html);
    platform::addDayNotes(page_, pageText, dayNote);
    page->expect(url);
    page_->load(url);
}

PagePrinter::~PagePrinter() {
    // The page belongs to the view; both go before the folder they were loaded from.
    view_.reset();
}

void PagePrinter::whenLoaded(std::function<void(bool)> then) {
    if (loaded_)
        then(loadOk_);
    else
        pending_ = std::move(then);
}

void PagePrinter::paginate(const QPageLayout& layout, std::function<void()> then) {
    if (heading_.isEmpty()) {
        then();
        return;
    }
    const QRectF area = layout.paintRect(QPageLayout::Point);
    const QString script =
        QString::fromUtf8(kPaginate)
            .arg(area.width() * 96.0 / 72.0)
            .arg(area.height() * 96.0 / 72.0)
            .arg(QString::fromUtf8(
                QJsonDocument(QJsonArray{heading_}).toJson(QJsonDocument::Compact)));
    // The page's own scripts are off; the application's world runs all the same.
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                         [then](const QVariant&) { then(); });
}

void PagePrinter::toPdf(const QString& file, const QPageLayout& layout, Done done,
                        const QPageRanges& ranges, const QStringList& keep) {
    whenLoaded([this, file, layout, done, ranges, keep](bool ok) {
        if (!ok) {
            done(false);
            return;
        }
        paginate(layout, [this, file, layout, done, ranges, keep] {
            // The bytes come back here and are written as every file the user names is: whole or
            // not at all, never through a link another user put at that name.
            page_->printToPdf(
                [file, keep, done](const QByteArray& pdf) {
                    if (pdf.isEmpty()) {
                        done(false);
                        return;
                    }
                    // A new PDF is the owner's only, as an export is: it holds the schedule.
                    try {
                        platform::writeChosenFile(file, pdf, 0600, keep);
                    } catch (const platform::FileError&) {
                        done(false);
                        return;
                    }
                    done(true);
                },
                layout, ranges);
        });
    });
}

void PagePrinter::toPrinter(QPrinter* printer, Done done, const QStringList& keep) {
    if (printer->outputFormat() == QPrinter::PdfFormat) {
        toPdf(printer->outputFileName(), printer->pageLayout(), std::move(done),
              printer->pageRanges(), keep);
        return;
    }
    whenLoaded([this, printer, done](bool ok) {
        if (!ok) {
            done(false);
            return;
        }
        paginate(printer->pageLayout(), [this, printer, done] {
            QObject::connect(
                view_.get(), &QWebEngineView::printFinished, view_.get(),
                [done](bool success) { done(success); }, Qt::SingleShotConnection);
            view_->print(printer);
        });
    });
}

bool writePdf(const QByteArray& pageText, const QString& programFolder, const QString& file,
              const QStringList& keep, int timeoutMs, const QString& heading,
              const platform::DayNote& dayNote) {
    PagePrinter printer(pageText, programFolder, dayNote);
    printer.setHeading(heading);
    QEventLoop loop;
    bool result = false;
    bool finished = false;
    printer.toPdf(
        file, defaultLayout(),
        [&](bool ok) {
            result = ok;
            finished = true;
            loop.quit();
        },
        {}, keep);
    if (!finished) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return result;
}

}  // namespace print
