// The main window: its controls, the start-up sequence, the size rule and shut-down.
#include "shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPolygon>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

#include "common/date.h"
#include "common/twips.h"
#include "display_settings/settings_window.h"
#include "editor/appointment_window.h"
#include "koyomi/lunisolar.h"
#include "model/months.h"
#include "month_view/month_data.h"
#include "month_view/month_view.h"
#include "platform/textfile.h"
#include "platform/windows.h"
#include "print/print.h"
#include "search_window/search_window.h"
#include "settings/settings.h"
#include "view/navigation.h"
#include "view/page.h"

using common::px;
using common::twips;

namespace {

const QString kFontName = QStringLiteral("ＭＳ Ｐゴシック");
const QString kGeometryUnsaved =
    QStringLiteral("ウィンドウの位置と大きさを param.ini に保存できませんでした。");
const QString kNotPrinted = QStringLiteral("印刷できませんでした。");
const QString kSyncCaption = QStringLiteral("同期");
const QString kSyncRunning = QStringLiteral("同期中…");
const QString kSyncStopping = QStringLiteral("中止しています…");
// The panel of the run going, in twips: the text, then 「中止」 as wide as the buttons above.
constexpr int kSyncPanelWidth = 2655;
constexpr int kSyncPanelHeight = 435;
// From the view's right edge: its scroll bar stays free.
constexpr int kSyncPanelRight = 360;

// Sizes in twips that the size rule and the geometry of param.ini work with.
constexpr int kMinWidth = 9735;
constexpr int kMinHeight = 7125;
constexpr int kMinStoredHeight = 7140;
constexpr int kMinimisedWidth = 2400;
constexpr int kMinimisedHeight = 465;
// The web view's top; the size rule's 1200 is this and 600 twips for a window frame counted
// inside the window's height. Here the frame lies outside the client area, so the view ends at
// the client area's bottom instead of 600 twips above it.
constexpr int kViewTop = 600;

void place(QWidget* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(px(left), px(top), px(width), px(height));
}

QPushButton* pictureButton(QWidget* parent, const char* name, int left, const QString& symbol) {
    auto* b = new QPushButton(parent);
    place(b, name, left, 120, 615, 375);
    const QPixmap picture = shell::navigationPicture(symbol);
    b->setIcon(QIcon(picture));
    b->setIconSize(picture.size());
    return b;
}

}  // namespace

namespace shell {

void installFontSubstitution() {
    if (!QFont::substitutes(kFontName).contains(QStringLiteral("IPAPGothic")))
        QFont::insertSubstitution(kFontName, QStringLiteral("IPAPGothic"));
}

QPixmap navigationPicture(const QString& symbol) {
    QPixmap picture(50, 20);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // A triangle 8 pixels wide and 13 high whose tip points left or right.
    const auto triangle = [&painter](int left, bool pointsLeft) {
        const int tip = pointsLeft ? left : left + 8;
        const int base = pointsLeft ? left + 8 : left;
        painter.drawPolygon(QPolygon({QPoint(base, 4), QPoint(tip, 10), QPoint(base, 16)}));
    };
    if (symbol == QStringLiteral("◀◀")) {
        triangle(15, true);
        triangle(26, true);
    } else if (symbol == QStringLiteral("◀")) {
        triangle(21, true);
    } else if (symbol == QStringLiteral("■")) {
        painter.drawRect(20, 5, 10, 10);
    } else if (symbol == QStringLiteral("▶")) {
        triangle(21, false);
    } else if (symbol == QStringLiteral("▶▶")) {
        triangle(15, false);
        triangle(26, false);
    }
    return picture;
}

QFont fontFitting(const QFont& font, const QString& text, int width) {
    QFont f = font;
    // The frame and the style's margins take about four pixels a side.
    while (QFontMetrics(f).horizontalAdvance(text) > width - 8 && f.pointSizeF() > 6)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    return f;
}

}  // namespace shell

MainWindow::MainWindow(Session& session, platform::Platform& p, QWidget* parent)
    : QWidget(parent), session_(session), p_(p) {
    setWindowTitle(QStringLiteral("ころもん【ｋ－ｒｏｍｏ】 Ver1.34"));
    setFont(QFont(kFontName, 9));
    // The size before param.ini's geometry is applied; the window system chooses the place
    // unless start-up moves it.
    resize(px(9615), px(6630));

    buildNavigation();
    buildButtons();
    buildSyncPanel();
    buildPageView();
    buildRefreshTimer();
    connectControls();
    syncs_ = std::make_unique<shell::SyncController>(session_, p_, syncFront());
}

void MainWindow::buildNavigation() {
    backPeriodButton = pictureButton(this, "backPeriodButton", 120, QStringLiteral("◀◀"));
    backDayButton = pictureButton(this, "backDayButton", 720, QStringLiteral("◀"));
    todayButton = pictureButton(this, "todayButton", 1320, QStringLiteral("■"));
    forwardDayButton = pictureButton(this, "forwardDayButton", 1920, QStringLiteral("▶"));
    forwardPeriodButton = pictureButton(this, "forwardPeriodButton", 2520, QStringLiteral("▶▶"));
    // The pictures alone do not say how far each button moves.
    backPeriodButton->setToolTip(QStringLiteral("前の期間を表示"));
    backDayButton->setToolTip(QStringLiteral("1日前へ"));
    todayButton->setToolTip(QStringLiteral("今日から表示"));
    forwardDayButton->setToolTip(QStringLiteral("1日後へ"));
    forwardPeriodButton->setToolTip(QStringLiteral("次の期間を表示"));

    jumpBox = new QLineEdit(this);
    place(jumpBox, "jumpBox", 3360, 120, 1455, 375);
    QFont jumpFont(kFontName);
    jumpFont.setPointSizeF(15.75);
    // IPAPGothic's digits are wider than those of the face it stands in for; narrowed, a whole
    // DateKey fits the box instead of scrolling its first digit out of sight.
    jumpFont.setStretch(82);
    jumpBox->setFont(jumpFont);

    jumpButton = new QPushButton(QStringLiteral("Ｊｕｍｐ"), this);
    place(jumpButton, "jumpButton", 4800, 120, 735, 375);
}

void MainWindow::buildButtons() {
    // In the free space between Jump and 各種設定, at fixed places: the size rule moves
    // neither. The room after 印刷 is left for one more button of the same size.
    searchButton = new QPushButton(QStringLiteral("検索"), this);
    place(searchButton, "searchButton", 5640, 120, 735, 375);
    printButton = new QPushButton(QStringLiteral("印刷"), this);
    place(printButton, "printButton", 6390, 120, 735, 375);
    // After the buttons beside Jump, at a fixed place that the size rule leaves alone.
    syncButton = new QPushButton(kSyncCaption, this);
    place(syncButton, "syncButton", 7140, 120, 735, 375);

    settingsButton = new QPushButton(QStringLiteral("各種設定"), this);
    place(settingsButton, "settingsButton", 8400, 120, 1095, 375);
    QFont settingsFont(kFontName);
    settingsFont.setPointSizeF(11.25);
    settingsButton->setFont(settingsFont);
    searchButton->setFont(settingsFont);
    printButton->setFont(settingsFont);
    syncButton->setFont(settingsFont);

    // In the gap between 同期 and 各種設定 at the window's least width; the size rule moves it
    // as little as the buttons beside it.
    monthButton = new QPushButton(QStringLiteral("月"), this);
    place(monthButton, "monthButton", 7920, 120, 435, 375);
    monthButton->setCheckable(true);
    monthButton->setFont(settingsFont);
    monthButton->setToolTip(QStringLiteral("月の表示と期間の表示を切り替えます（Ctrl+M）"));
}

void MainWindow::buildSyncPanel() {
    // 「中止」 in the font of the buttons above.
    QFont settingsFont(kFontName);
    settingsFont.setPointSizeF(11.25);
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    syncPanel = panel;
    syncPanel->setObjectName(QStringLiteral("syncPanel"));
    syncPanel->resize(px(kSyncPanelWidth), px(kSyncPanelHeight));
    syncStatus = new QLabel(kSyncRunning, syncPanel);
    place(syncStatus, "syncStatus", 90, 30, 1800, 375);
    stopSyncButton = new QPushButton(QStringLiteral("中止"), syncPanel);
    place(stopSyncButton, "stopSyncButton", 1890, 30, 735, 375);
    stopSyncButton->setFont(settingsFont);
    syncPanel->hide();
}

void MainWindow::buildPageView() {
    webView_ = p_.makeWebView(this, p_.programFolder);
    p_.webView = webView_.get();
    pageView = webView_->widget();
    place(pageView, "pageView", 120, 600, 9375, 5895);
    monthView = new month_view::MonthView(this);
    place(monthView, "monthView", 120, 600, 9375, 5895);
    monthView->hide();
    monthView->dayClicked = [this](const QDate& day) {
        session_.viewDate =
            common::toViewDate(common::normalised(day.year(), day.month(), day.day()));
        monthButton->setChecked(false);
    };
    monthView->dayDoubleClicked = [this](const QDate& day) {
        routeQuery(QStringLiteral("DATE=") + common::dateKey(day.year(), day.month(), day.day()));
    };
    monthView->appointmentClicked = [this](qint64 id) {
        routeQuery(QStringLiteral("ID=") + QString::number(id));
    };
    webView_->linkClicked = [this](const QString& address) { routeClick(address); };
    webView_->today = [this] {
        const QDate d = p_.clock.today();
        return common::dateKey(d.year(), d.month(), d.day());
    };
    // 六曜 under each day heading, while the settings choose it.
    webView_->dayNote = [this](const QString& key) {
        return settings::showsKoyomi(session_.settings) ? koyomi::rokuyoOfDateKey(key) : QString();
    };
}

void MainWindow::buildRefreshTimer() {
    refreshTimer = new QTimer(this);
    refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    // One wait for each refresh, to the second it falls due; a precise timer, since a coarse
    // one may end a little early and find the refresh not yet due.
    refreshTimer->setSingleShot(true);
    refreshTimer->setTimerType(Qt::PreciseTimer);
}

void MainWindow::connectControls() {
    connect(jumpButton, &QPushButton::clicked, this, &MainWindow::jump);
    connect(backPeriodButton, &QPushButton::clicked, this, &MainWindow::backPeriod);
    connect(forwardPeriodButton, &QPushButton::clicked, this, &MainWindow::forwardPeriod);
    connect(settingsButton, &QPushButton::clicked, this, &MainWindow::openSettings);
    connect(backDayButton, &QPushButton::clicked, this, &MainWindow::backDay);
    connect(forwardDayButton, &QPushButton::clicked, this, &MainWindow::forwardDay);
    connect(todayButton, &QPushButton::clicked, this, &MainWindow::showToday);
    // Return in the Jump box is the keyboard's way of pressing "Ｊｕｍｐ".
    connect(jumpBox, &QLineEdit::returnPressed, this, &MainWindow::jump);
    connect(refreshTimer, &QTimer::timeout, this, &MainWindow::refreshIfDue);
    connect(searchButton, &QPushButton::clicked, this, &MainWindow::openSearch);
    connect(printButton, &QPushButton::clicked, this, &MainWindow::printPage);
    // Window shortcuts: a disabled window (the editor or the settings open) takes neither.
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this,
            &MainWindow::openSearch);
    connect(new QShortcut(QKeySequence::Print, this), &QShortcut::activated, this,
            &MainWindow::printPage);
    connect(new QShortcut(QKeySequence::New, this), &QShortcut::activated, this,
            &MainWindow::newAppointment);
    connect(syncButton, &QPushButton::clicked, this, &MainWindow::syncNow);
    connect(monthButton, &QPushButton::toggled, this, &MainWindow::showMonthView);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this), &QShortcut::activated,
            monthButton, &QPushButton::toggle);
    // Page Up and Down go by month in the month view; on the period page they stay the web
    // view's, which scrolls with them.
    for (const auto& [key, months] : {std::pair{Qt::Key_PageUp, -1}, {Qt::Key_PageDown, 1}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, [this, months] { stepMonths(months); });
        monthShortcuts_.push_back(shortcut);
    }
    connect(stopSyncButton, &QPushButton::clicked, this, &MainWindow::stopSync);
}

MainWindow::~MainWindow() {
    // The program can end without the window being closed (QApplication::quit); the geometry
    // is saved then too.
    unload();
    delete search_.data();
    printing_.reset();
    // Waits for the runs still going; their results are not shown any more.
    syncs_.reset();
    refreshTimer->stop();
    webView_->linkClicked = nullptr;
    webView_->today = nullptr;
    webView_->dayNote = nullptr;
    if (p_.webView == webView_.get()) p_.webView = nullptr;
    // The view's widget is a child of this window and would outlive webView_ until QWidget's
    // destructor; a load finishing while it is torn down must not reach a destroyed wrapper.
    delete pageView;
}

void MainWindow::load() {
    const QDate today = p_.clock.today();
    session_.viewDate =
        common::toViewDate(common::normalised(today.year(), today.month(), today.day()));

    // The start never raises; what it has to tell is shown here once. The web engine and its
    // renderer start while the database file is read with its key.
    settings::StartingSession starting = settings::beginSession(session_, p_);
    webView_->warmUp();
    const settings::Started started = settings::finishSession(session_, std::move(starting));
    p_.dialogs.tell(nullptr, started.notices);
    scheduleRefresh(false);
    // Without a database the window stays where the window system put it, and the size
    // rule brings it to its minimum when it is shown.
    if (!started || !session_.db) return;

    const settings::Settings& s = session_.settings;
    move(px(std::max(settings::twipsOf(s.windowLeft), 0)),
         px(std::max(settings::twipsOf(s.windowTop), 0)));
    resize(px(std::max(settings::twipsOf(s.windowWidth), kMinWidth)),
           px(std::max(settings::twipsOf(s.windowHeight), kMinStoredHeight)));

    // A refused statement here leaves the program running without a page; the buttons and
    // the settings window still work.
    const common::Status calendar = model::startCalendar(
        *session_.db, today.year(), today.month(), settings::holidayRulesOf(session_.settings));
    p_.dialogs.showFailure(this, calendar);
    if (calendar.isOk()) showPage(view::writePage(session_, p_));

    jumpBox->setText(common::dateKey(today.year(), today.month(), today.day()));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void MainWindow::layOut() {
    // Each resize below raises a nested resize, which finds nothing left to enlarge. A window
    // no wider than 2400 or no higher than 465, as a minimised one is, is left alone in that
    // dimension.
    const int width0 = twips(width());
    if (width0 < kMinWidth && width0 > kMinimisedWidth) resize(px(kMinWidth), height());
    const int height0 = twips(height());
    if (height0 < kMinHeight && height0 > kMinimisedHeight) resize(width(), px(kMinHeight));

    const int w = twips(width());
    const int h = twips(height());
    if (w > kMinimisedWidth) {
        pageView->resize(px(w - 300), pageView->height());
        settingsButton->move(px(w - 1335), settingsButton->y());
    }
    if (h > kMinimisedHeight) pageView->resize(pageView->width(), px(h - kViewTop));
    monthView->setGeometry(pageView->geometry());
    placeSyncPanel();
}

void MainWindow::placeSyncPanel() {
    const QRect view = pageView->geometry();
    syncPanel->move(view.x() + view.width() - px(kSyncPanelRight) - syncPanel->width(),
                    view.y() + view.height() - syncPanel->height() - px(60));
    syncPanel->raise();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // While the editor or the settings window is open this window takes no input, its close
    // box included; closing it then would leave that window behind without a main window.
    if (event->spontaneous() && !isEnabled()) {
        event->ignore();
        return;
    }
    unload();
    syncs_->leave();
    event->accept();
    // The search window would otherwise keep the program running without its main window.
    if (search_) search_->close();
}

void MainWindow::unload() {
    if (unloaded_) return;
    unloaded_ = true;

    const int left = twips(pos().x());
    const int top = twips(pos().y());
    const int h = twips(height());
    const int w = twips(width());
    const auto positionOrOld = [](int value) {
        return [value](const QString& old) { return value > 0 ? QString::number(value) : old; };
    };
    const auto atLeast = [](int value, int minimum) {
        return [text = QString::number(std::max(value, minimum))](const QString&) { return text; };
    };
    const std::vector<settings::Replacement> replacements = {
        {QStringLiteral("[x]"), positionOrOld(left)},
        {QStringLiteral("[y]"), positionOrOld(top)},
        {QStringLiteral("[h]"), atLeast(h, kMinStoredHeight)},
        {QStringLiteral("[w]"), atLeast(w, kMinWidth)},
    };
    // A failed rewrite leaves param.ini as it was; the program ends all the same.
    if (!settings::rewriteSettingsFile(p_.programFolder, replacements).isOk())
        p_.dialogs.warning(this, kGeometryUnsaved);
}

void MainWindow::showSecondary(QWidget* window) {
    // The window is no Qt child of this one (a child of a disabled widget is disabled too);
    // it keeps itself above this one and deletes itself when it closes.
    window->show();
    setEnabled(false);
    // What the editor or the settings changed may change what the search finds.
    connect(window, &QObject::destroyed, this, [this] {
        // A registration or the settings may have moved the period, or changed the interval.
        showViewDate();
        scheduleRefresh(false);
        if (monthShown_) showMonth();
        if (!search_) return;
        const QString path = session_.db ? session_.db->path() : QString();
        if (path == search_->databasePath())
            search_->refresh();
        else
            search_->useDatabase(path);
    });
}

void MainWindow::scheduleRefresh(bool afterTick) {
    std::optional<int> wait = view::refreshWait(session_, p_.clock.secondsSinceMidnight());
    if (!wait) {
        refreshTimer->stop();
        return;
    }
    // Due, and yet the refresh just tried did not happen (no database is open): the next try
    // is a whole interval away rather than at once.
    if (afterTick && *wait == 0) wait = (session_.settings.refreshSeconds + 1) * 1000;
    refreshTimer->start(*wait);
}

void MainWindow::showPage(const view::PageOutcome& page) {
    p_.dialogs.showFailure(nullptr, page.status);
    if (page.lacksDays) pageLacksDays_ = true;
}

void MainWindow::showViewDate() {
    const ViewDate& v = session_.viewDate;
    jumpBox->setText(common::dateKey(v.year, v.month, v.day));
}

void MainWindow::showDay(std::chrono::year_month_day date) {
    showPage(view::showFrom(session_, p_, date));
    showViewDate();
    if (monthShown_) showMonth();
    bringForward();
}

void MainWindow::bringForward() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::openSearch() {
    if (search_) {
        search_->raise();
        search_->activateWindow();
        return;
    }
    search_ =
        new search::SearchWindow(session_.db ? session_.db->path() : QString(),
                                 [this](const store::Appointment& found) { openFound(found); });
    platform::keepAbove(search_, this);
    search_->show();
}

void MainWindow::openFound(const store::Appointment& found) {
    // While the editor or the settings window is open, a second editor must not open.
    if (!isEnabled()) return;
    showPage(view::showFrom(session_, p_, found.first().date));
    showViewDate();
    if (monthShown_) showMonth();
    routeQuery(QStringLiteral("ID=") + QString::number(found.firstId()));
}

void MainWindow::routeQuery(const QString& query) {
    QUrl link = QUrl::fromLocalFile(p_.file(QStringLiteral("index.html")));
    link.setQuery(query);
    routeClick(link.toString());
}

void MainWindow::showMonthView(bool shown) {
    if (shown == monthShown_) return;
    monthShown_ = shown;
    for (QShortcut* s : monthShortcuts_) s->setEnabled(shown);
    if (shown) {
        showMonth();
        monthView->show();
        monthView->raise();
        syncPanel->raise();
        pageView->hide();
        monthView->setFocus();
        return;
    }
    // The period page of the ViewDate, which the month view may have moved (or a click on a
    // day set).
    monthView->hide();
    pageView->show();
    showPage(view::writePage(session_, p_));
    showViewDate();
}

void MainWindow::showMonth() {
    // The month of the first day on the page: a Jump may have stored 20241345, 14 February 2025.
    const ViewDate& v = session_.viewDate;
    const auto first = common::normalised(v.year, v.month, v.day);
    month_view::MonthContent content;
    content.year = static_cast<int>(first.year());
    content.month = static_cast<int>(static_cast<unsigned>(first.month()));
    content.mondayFirst = month_view::mondayFirst(session_.settings);
    // Without a database the month is shown without appointments.
    if (session_.db) {
        const common::Result<std::vector<month_view::Entry>> entries = month_view::readMonth(
            session_.settings, *session_.db, content.year, content.month, content.mondayFirst);
        if (entries)
            content.entries = *entries;
        else
            p_.dialogs.message(this, entries.status().message());
    }
    monthView->setContent(std::move(content), month_view::styleOf(session_.settings, font()));
}

void MainWindow::stepMonths(int months) {
    const auto shown =
        common::normalised(session_.viewDate.year, session_.viewDate.month, session_.viewDate.day);
    session_.viewDate = common::toViewDate(
        common::normalised(static_cast<int>(shown.year()),
                           static_cast<int>(static_cast<unsigned>(shown.month())) + months, 1));
    showViewDate();
    showMonth();
}

void MainWindow::printMonth() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(print::defaultLayout());
    if (!p_.dialogs.choosePrinter(this, printer)) return;
    const month_view::Style style = month_view::styleOf(session_.settings, font());
    if (printer.outputFormat() != QPrinter::PdfFormat) {
        month_view::printMonth(printer, monthView->content(), style);
        return;
    }
    // A PDF file is written as the page's is: whole or not at all, and never over the database.
    QStringList keep;
    if (session_.db) keep << session_.db->path();
    if (!month_view::writeMonthPdf(printer.outputFileName(), monthView->content(), style, keep,
                                   printer.pageLayout())
             .isOk())
        p_.dialogs.warning(this, kNotPrinted);
}

void MainWindow::printPage() {
    if (printing_) return;  // one print job at a time
    if (monthShown_) {
        printMonth();
        return;
    }
    if (!session_.db) {
        p_.dialogs.warning(this, kNotPrinted);
        return;
    }
    const common::Result<QByteArray> page =
        print::periodPage(session_.settings, session_.viewDate, *session_.db);
    if (!page) {
        p_.dialogs.showFailure(this, page.status());
        return;
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(print::defaultLayout());
    if (!p_.dialogs.choosePrinter(this, *printer)) return;
    // The page is laid out and printed by the web engine in a second or two; the busy cursor
    // says so, and the job keeps the printer until it is done.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    printing_ = std::make_unique<print::PagePrinter>(*page, p_.programFolder, webView_->dayNote);
    const ViewDate& v = session_.viewDate;
    printing_->setHeading(print::periodHeading(
        v.year, v.month, v.day,
        view::periodLength(settings::displayPeriodOrDefault(session_.settings)),
        settings::showsKoyomi(session_.settings)));
    printing_->toPrinter(printer.get(),
                         [this, printer](bool ok) {
                             QApplication::restoreOverrideCursor();
                             // The job ends inside its own callback; it is deleted once that has
                             // returned.
                             QTimer::singleShot(0, this, [this] { printing_.reset(); });
                             if (!ok) p_.dialogs.warning(this, kNotPrinted);
                         },
                         {session_.db->path()});
}

void MainWindow::jump() {
    const ViewDate before = session_.viewDate;
    showPage(view::jump(session_, p_, jumpBox->text()));
    // A text that moved nothing stays for the user to mend; a date such as 20241345 shows as
    // the day the page begins on.
    if (!(session_.viewDate == before)) showViewDate();
    if (monthShown_) showMonth();
}

void MainWindow::backPeriod() {
    // In the month view the double arrows go by a year.
    if (monthShown_) return stepMonths(-12);
    showPage(view::stepBy(
        session_, p_, -view::periodLength(settings::displayPeriodOrDefault(session_.settings))));
    showViewDate();
}

void MainWindow::forwardPeriod() {
    if (monthShown_) return stepMonths(12);
    showPage(view::stepBy(session_, p_,
                          view::periodLength(settings::displayPeriodOrDefault(session_.settings))));
    showViewDate();
}

void MainWindow::openSettings() {
    showSecondary(new SettingsWindow(session_, p_, this));
}

void MainWindow::backDay() {
    if (monthShown_) return stepMonths(-1);
    showPage(view::stepBy(session_, p_, -1));
    showViewDate();
}

void MainWindow::forwardDay() {
    if (monthShown_) return stepMonths(1);
    showPage(view::stepBy(session_, p_, 1));
    showViewDate();
}

void MainWindow::showToday() {
    showPage(view::today(session_, p_));
    showViewDate();
    if (monthShown_) showMonth();
}

void MainWindow::refreshIfDue() {
    // A message box shown during a refresh runs its own event loop, in which settings
    // registered meanwhile may start the wait again; one refresh at a time keeps a failing
    // refresh from stacking up boxes, and the refresh under way waits anew when it ends.
    if (refreshing_) return;
    refreshing_ = true;
    const int stamp = session_.refreshStamp;
    showPage(view::refreshIfDue(session_, p_));
    // A refresh sets the stamp to the time it ended (never negative); passing midnight alone
    // moves it below zero.
    const bool refreshed = session_.refreshStamp != stamp && session_.refreshStamp >= 0;
    if (refreshed) syncs_->pageRefreshed();
    if (refreshed && monthShown_) showMonth();
    refreshing_ = false;
    scheduleRefresh(true);
}

void MainWindow::routeClick(const QString& address) {
    openEditor(view::route(session_, address));
}

void MainWindow::openEditor(const std::optional<EditorRequest>& request) {
    // A link clicked just before the editor opened must not open a second one.
    if (!request || !isEnabled()) return;
    if (request->mode == QLatin1String("Insert")) lastClickedDay_ = request->key;
    showSecondary(new AppointmentWindow(session_, p_, *request, this));
}

void MainWindow::newAppointment() {
    openEditor(view::newAppointment(
        session_.viewDate, view::periodLength(settings::displayPeriodOrDefault(session_.settings)),
        lastClickedDay_));
}

void MainWindow::syncNow() {
    syncs_->runByHand();
}

shell::SyncFront MainWindow::syncFront() {
    shell::SyncFront front;
    front.tell = [this](const shell::Telling& told) {
        if (told.warning)
            p_.dialogs.warning(this, told.text);
        else
            p_.dialogs.message(this, told.text);
    };
    front.ask = [this](const QString& question) { return p_.dialogs.ask(this, question); };
    front.askPassword = [this](const QString& prompt) {
        return p_.dialogs.askPassword(this, prompt);
    };
    front.preparing = [this] { syncButton->setEnabled(false); };
    front.launched = [this](bool started) {
        if (started) {
            syncStopping_ = false;
            syncStatus->setText(kSyncRunning);
            stopSyncButton->setEnabled(true);
            placeSyncPanel();
            syncPanel->show();
            // The caption is longer than the button is wide at its usual size.
            syncButton->setFont(
                shell::fontFitting(settingsButton->font(), kSyncRunning, syncButton->width()));
            syncButton->setText(kSyncRunning);
        }
        syncButton->setEnabled(!started);
    };
    front.counted = [this](int done, int total) {
        if (!syncStopping_)
            syncStatus->setText(kSyncRunning + QStringLiteral(" %1/%2").arg(done).arg(total));
    };
    front.progress = [this](const QString& progress) { syncButton->setToolTip(progress); };
    front.ended = [this] {
        syncPanel->hide();
        syncStopping_ = false;
        // The window is closing: nothing is shown any more.
        if (unloaded_) return;
        syncButton->setFont(settingsButton->font());
        syncButton->setText(kSyncCaption);
        syncButton->setToolTip(QString());
        syncButton->setEnabled(true);
    };
    front.pageChanged = [this] {
        showPage(view::writePage(session_, p_));
        if (monthShown_) showMonth();
    };
    return front;
}

void MainWindow::stopSync() {
    if (!syncs_->stop()) return;
    syncStopping_ = true;
    syncStatus->setText(kSyncStopping);
    stopSyncButton->setEnabled(false);
}
