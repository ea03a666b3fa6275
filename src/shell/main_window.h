// The main window: start-up, the schedule view, the navigation buttons and shut-down.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "settings/session.h"
#include "shell/sync_controller.h"
#include "view/page.h"

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QResizeEvent;
class QShortcut;
class QTimer;

namespace month_view {
class MonthView;
}
namespace print {
class PagePrinter;
}
namespace search {
class SearchWindow;
}
namespace store {
struct Appointment;
}

namespace shell {

// Makes "ＭＳ Ｐゴシック", which Linux does not have and fontconfig does not alias, draw as
// IPAPGothic, so captions keep its proportional Japanese shapes. Call once, after the
// QApplication exists.
void installFontSubstitution();

// The 50 × 20 pixel picture of a navigation button, for "◀◀", "◀", "■", "▶" or "▶▶": the
// symbol in black, centred on a transparent ground (the buttons are narrower than the picture,
// so the margins are what gets cut off).
QPixmap navigationPicture(const QString& symbol);

// `font`, made smaller in half points where needed, so that `text` fits a button `width`
// pixels wide with its margins; never below 6 points.
QFont fontFitting(const QFont& font, const QString& text, int width);

}  // namespace shell

// Window geometry: "[x]" and "[y]" hold the position of the window's frame (QWidget::pos(),
// QWidget::move()), "[w]" and "[h]" the size of its client area (QWidget::size(),
// QWidget::resize()), the area the size rule lays the controls out in. This pair is Qt's own
// round trip, so a window closed and started again comes back exactly where it was. Without a
// window manager (offscreen, a bare X server) there is no frame and both agree.
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    MainWindow(Session& session, platform::Platform& p, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence; main() calls it once, before showing the window.
    void load();
    // Shows the period that begins at `date`, as Jump would, and brings the window
    // forward: a click on a reminder.
    void showDay(std::chrono::year_month_day date);
    // Shows the window, restored if it was minimised, in front of the others: a second start.
    void bringForward();
    // Starts refreshTimer's one wait until the next auto-refresh falls due, or stops it when the
    // refresh interval asks for none; the start and every change of the settings call it. After a
    // refresh that found no page to rebuild (`afterTick`, still due), waits a whole interval.
    void scheduleRefresh(bool afterTick = false);
    // Whether a page made since the start showed a day the calendar lacks (shown nowhere: the
    // calendar is built as far as a start prepares it).
    bool pageLacksDays() const { return pageLacksDays_; }

    QPushButton* jumpButton;           // "Ｊｕｍｐ"
    QPushButton* backPeriodButton;     // back by a period
    QPushButton* forwardPeriodButton;  // forward by a period
    QPushButton* settingsButton;       // "各種設定"
    QPushButton* backDayButton;        // back by a day
    QPushButton* forwardDayButton;     // forward by a day
    QPushButton* todayButton;          // today
    QPushButton* searchButton;         // "検索", the search window
    QPushButton* printButton;          // "印刷", the print dialog
    QLineEdit* jumpBox;                // the Jump box
    QWidget* pageView;                 // the web view's widget
    QTimer* refreshTimer;              // single shot: the wait for the next auto-refresh

    // 「月」: switches between the period page and the month of the ViewDate (also Ctrl+M). The
    // month view stands where the web view stands, which is hidden meanwhile.
    QPushButton* monthButton;
    month_view::MonthView* monthView;
    bool monthShown() const { return monthShown_; }

    // "同期": one synchronisation in the background.
    QPushButton* syncButton;
    // While a synchronisation goes, how far it has come (「同期中… 120/7300」) and 「中止」,
    // which stops it within a second. They stand over the bottom right of the web view, since
    // the row of buttons has no room left, and are hidden when no run goes.
    QWidget* syncPanel;
    QLabel* syncStatus;
    QPushButton* stopSyncButton;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // The controls, in the order the constructor makes them (also the order of their tabs).
    void buildNavigation();  // the five picture buttons, the Jump box and "Ｊｕｍｐ"
    void buildButtons();     // 検索, 印刷, 同期 and 各種設定
    void buildSyncPanel();
    void buildPageView();
    void buildRefreshTimer();
    void connectControls();
    void layOut();
    void unload();
    void jump();
    void backPeriod();
    void forwardPeriod();
    void openSettings();
    void backDay();
    void forwardDay();
    void showToday();
    void openSearch();
    void printPage();
    // The month view: shown or left for the period page of the ViewDate, read again, moved by
    // `months`, printed.
    void showMonthView(bool shown);
    void showMonth();
    void stepMonths(int months);
    void printMonth();
    // A link of the page for `query` ("ID=12", "DATE=20270104"), routed as a click on it.
    void routeQuery(const QString& query);
    // A row chosen in the search window: its day as Jump would show it, then the editor for
    // it through the same routing as a click on the page.
    void openFound(const store::Appointment& found);
    void refreshIfDue();
    void syncNow();
    // A link of the page clicked: the request it routes to opens the editor.
    void routeClick(const QString& address);
    void openEditor(const std::optional<EditorRequest>& request);
    // Ctrl+N: 新規登録 on the day clicked last, or on the first day shown.
    void newAppointment();
    // The Jump box shows the first day of the period on the page, as a DateKey.
    void showViewDate();
    // Shows what writing the page came to: its failure, and a period that shows a day the
    // calendar lacks.
    void showPage(const view::PageOutcome& page);

    // Shows a secondary window without a modal loop, then disables this one; the secondary
    // window enables it again when it is destroyed.
    void showSecondary(QWidget* window);

    bool pageLacksDays_ = false;
    QString lastClickedDay_;  // the DateKey of the day heading clicked last
    bool monthShown_ = false;
    std::vector<QShortcut*> monthShortcuts_;  // Page Up and Down, only while the month is shown
    Session& session_;
    platform::Platform& p_;
    std::unique_ptr<platform::WebView> webView_;
    QPointer<search::SearchWindow> search_;
    std::unique_ptr<print::PagePrinter> printing_;  // the print job under way, if any
    bool unloaded_ = false;
    bool refreshing_ = false;

    // 「中止」: the run ends within a second, keeping what the server confirmed; it tells
    // nothing, as the user asked for the stop.
    void stopSync();
    // Keeps the panel at the bottom right of the web view, above it.
    void placeSyncPanel();
    // What the runs ask of this window: the button, the panel and the boxes.
    shell::SyncFront syncFront();
    bool syncStopping_ = false;  // 「中止」 pressed: the run is ending
    // Last, so that it is destroyed first: it waits for the runs still going.
    std::unique_ptr<shell::SyncController> syncs_;
};
