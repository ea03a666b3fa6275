// The display settings window: loads its controls from the Settings, lets the user pick
// colours, the database file, the period, the refresh interval and the ordering, and stores
// them in param.ini when "登録" is pressed.
#include "display_settings/settings_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <cassert>
#include <string_view>

#include "common/colorhex.h"
#include "common/twips.h"
#include "display_settings/ical_buttons.h"
#include "display_settings/subscriptions_window.h"
#include "display_settings/sync_window.h"
#include "platform/color.h"
#include "platform/textfile.h"
#include "platform/windows.h"
#include "reminders/reminders.h"
#include "settings/holiday_choice.h"
#include "store/calendar.h"
#include "store/messages.h"
#include "store/open_database.h"
#include "view/page.h"

using common::px;
using common::twipRect;

namespace {

const QString kFontName = QStringLiteral("ＭＳ Ｐゴシック");

QFont systemFont(double points) {
    QFont f(kFontName);
    f.setPointSizeF(points);
    return f;
}

// The strips below the window's fixed controls (4335 twips high): 通知, then the choice of
// holidays, then that of 六曜 and 和暦.
constexpr int kReminderStrip = 600;
constexpr int kHolidayStrip = 450;
constexpr int kKoyomiStrip = 450;

// Colour entries by index: the caption of colorButtons and the param.ini key (a row of the key
// table) the entry loads from and registers to.
struct ColorEntry {
    const char* caption;
    const char* key;
};
const ColorEntry kColorEntries[9] = {
    {"全体背景", "bc"},           {"スケジュール背景", "tc"}, {"スケジュール枠", "tl"},
    {"タイムテーブル背景", "tm"}, {"日曜・祝祭日", "rd"},     {"土曜", "bl"},
    {"予定背景色１", "1"},        {"予定背景色２", "2"},      {"予定背景色３", "3"},
};

// Every key registering writes; registeredValue says which control each comes from.
const char* const kRegisteredKeys[] = {"path", "bc",  "tc",  "tl",     "rd",   "bl",
                                       "tm",   "1",   "2",   "3",      "disp", "tim",
                                       "sort", "ntf", "hol", "koyomi", "week"};

const QString kNotSaved = QStringLiteral("設定を保存できませんでした。");
const QString kDiscardChanges =
    QStringLiteral("変更した設定は登録されていません。閉じてよろしいですか。");
const QString kCalendarNotRebuilt =
    QStringLiteral("祝日の設定をカレンダーに反映できませんでした。設定は元のままです。");

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& r,
                  const QFont& f) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    l->setGeometry(r);
    l->setFont(f);
    return l;
}

void makeLine(QWidget* parent, const QString& name, const QRect& r, QFrame::Shape shape) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(r);
}

const settings::Key& keyNamed(const char* name) {
    const settings::Key* k = settings::findKey(QLatin1String(name));
    assert(k && "every key of this window is a row of the key table");
    return *k;
}

const char* const kPeriodCaptions[5] = {"７日間", "１５日間", "３０日間", "６０日間", "９０日間"};
const char* const kTimerItems[8] = {"なし",   "１分",   "３分",   "５分",
                                    "１０分", "３０分", "４５分", "６０分"};

// A whole number read from a settings text, or -1 when it is none.
int wholeNumber(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : -1;
}

}  // namespace

Shape::Shape(QWidget* parent) : QWidget(parent) {}

void Shape::setColorValue(int v) {
    colorValue_ = v;
    update();
}

void Shape::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        clicked)
        clicked();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), platform::qcolorOf(colorValue_));
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

SettingsWindow::SettingsWindow(Session& session, platform::Platform& p, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Dialog), session_(session), p_(p), mainWindow_(mainWindow) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("表示設定"));
    build();
    setTabOrderByLayout();
    load();
    loaded_ = registeredValues();
    platform::keepAbove(this, mainWindow_);
}

QStringList SettingsWindow::registeredValues() const {
    QStringList values;
    for (const char* name : kRegisteredKeys) values << registeredValue(QLatin1String(name));
    return values;
}

void SettingsWindow::setTabOrderByLayout() {
    std::vector<QWidget*> order = {exportButton, importButton, pathButton};
    for (QPushButton* b : colorButtons) order.push_back(b);
    order.insert(order.end(), {refreshBox, colorSortCheck});
    for (QRadioButton* o : periodOptions) order.push_back(o);
    order.insert(order.end(), {syncButton, registerButton, reminderBox, lawHolidaysCheck,
                               subscriptionsButton, koyomiCheck, mondayFirstCheck});
    for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

SettingsWindow::~SettingsWindow() {
    if (mainWindow_) mainWindow_->setEnabled(true);
}

void SettingsWindow::build() {
    // 4335 twips of fixed controls, then the strips of 通知, of the choice of holidays and of
    // 六曜 and 和暦; no control above the strips moves for them.
    setFixedSize(px(6615), px(4335 + kReminderStrip + kHolidayStrip + kKoyomiStrip));
    buildPathGroup();
    buildColorEntries();
    buildRefreshAndSort();
    buildPeriod();
    buildReminderAndRegister();
    buildHolidays();
    buildKoyomi();
    buildSyncButton();
}

void SettingsWindow::buildPathGroup() {
    // The path group across the top.
    const QFont heading = systemFont(11.25);
    const QFont large = systemFont(12);
    const QFont button = systemFont(9);
    headingLabels[3] =
        makeLabel(this, QStringLiteral("headingLabels(3)"), QStringLiteral("data.mdbパス"),
                  twipRect(120, 90, 3000, 285), heading);
    pathLabel = makeLabel(this, QStringLiteral("pathLabel"), QString(),
                          twipRect(120, 420, 5895, 375), large);
    pathLabel->setAutoFillBackground(true);
    QPalette grey = pathLabel->palette();
    grey.setColor(QPalette::Window, QColor(224, 224, 224));
    pathLabel->setPalette(grey);
    pathLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    pathLabel->setIndent(px(60));
    // A path is shown as it stands, never read as markup.
    pathLabel->setTextFormat(Qt::PlainText);
    pathButton = new QPushButton(QStringLiteral("＞"), this);
    pathButton->setObjectName(QStringLiteral("pathButton"));
    pathButton->setGeometry(twipRect(6075, 420, 375, 375));
    connect(pathButton, &QPushButton::clicked, this, &SettingsWindow::choosePath);
    makeLine(this, QStringLiteral("separators(0)"), twipRect(60, 900, 6495, 30), QFrame::HLine);

    // iCalendar export and import, in the free strip right of the path heading; their right
    // edge meets that of pathButton.
    exportButton = new QPushButton(QStringLiteral("書き出し…"), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setFont(button);
    exportButton->setGeometry(twipRect(3240, 60, 1575, 330));
    connect(exportButton, &QPushButton::clicked, this, &SettingsWindow::exportCalendar);
    importButton = new QPushButton(QStringLiteral("読み込み…"), this);
    importButton->setObjectName(QStringLiteral("importButton"));
    importButton->setFont(button);
    importButton->setGeometry(twipRect(4875, 60, 1575, 330));
    connect(importButton, &QPushButton::clicked, this, &SettingsWindow::importCalendar);
}

void SettingsWindow::buildColorEntries() {
    // The colour entries: six screen colours on the left, three appointment colours in the
    // middle, each a swatch left of its button and a hidden label holding the ColorHex.
    const QFont heading = systemFont(11.25);
    const QFont button = systemFont(9);
    headingLabels[0] =
        makeLabel(this, QStringLiteral("headingLabels(0)"), QStringLiteral("画面設定"),
                  twipRect(120, 990, 2000, 285), heading);
    headingLabels[1] =
        makeLabel(this, QStringLiteral("headingLabels(1)"), QStringLiteral("予定背景色"),
                  twipRect(2445, 990, 2000, 285), heading);
    for (int i = 0; i < 9; ++i) {
        const bool left = i < 6;
        const int x = left ? 120 : 2445;
        const int y = 1320 + (left ? i : i - 6) * 465;
        colorSwatches[i] = new Shape(this);
        colorSwatches[i]->setObjectName(QStringLiteral("colorSwatches(%1)").arg(i));
        colorSwatches[i]->setGeometry(twipRect(x, y, 375, 375));
        colorButtons[i] = new QPushButton(QString::fromUtf8(kColorEntries[i].caption), this);
        colorButtons[i]->setObjectName(QStringLiteral("colorButtons(%1)").arg(i));
        colorButtons[i]->setGeometry(twipRect(x + 420, y, 1695, 375));
        colorButtons[i]->setFont(button);
        connect(colorButtons[i], &QPushButton::clicked, this, [this, i] { chooseColor(i); });
        colorSwatches[i]->clicked = [this, i] { chooseColor(i); };
        colorLabels[i] = new QLabel(this);
        colorLabels[i]->setObjectName(QStringLiteral("colorLabels(%1)").arg(i));
        colorLabels[i]->setTextFormat(Qt::PlainText);
        colorLabels[i]->setVisible(false);
    }
    makeLine(this, QStringLiteral("separators(1)"), twipRect(2325, 960, 30, 3300), QFrame::VLine);
}

void SettingsWindow::buildRefreshAndSort() {
    // The refresh interval and the ordering under the appointment colours.
    const QFont heading = systemFont(11.25);
    const QFont large = systemFont(12);
    makeLine(this, QStringLiteral("separators(2)"), twipRect(2355, 2700, 2220, 30), QFrame::HLine);
    headingLabels[4] =
        makeLabel(this, QStringLiteral("headingLabels(4)"), QStringLiteral("タイマー指定"),
                  twipRect(2445, 2790, 2000, 285), heading);
    refreshBox = new QComboBox(this);
    refreshBox->setObjectName(QStringLiteral("refreshBox"));
    refreshBox->setEditable(false);
    refreshBox->setFont(large);
    refreshBox->setGeometry(twipRect(2445, 3105, 2115, 390));
    colorSortCheck = new QCheckBox(QStringLiteral("背景色ソート"), this);
    colorSortCheck->setObjectName(QStringLiteral("colorSortCheck"));
    colorSortCheck->setFont(heading);
    colorSortCheck->setGeometry(twipRect(2445, 3675, 2115, 345));
}

void SettingsWindow::buildPeriod() {
    // The period on the right, each option with its caption right-aligned before it.
    const QFont heading = systemFont(11.25);
    makeLine(this, QStringLiteral("separators(3)"), twipRect(4575, 960, 30, 3300), QFrame::VLine);
    headingLabels[2] =
        makeLabel(this, QStringLiteral("headingLabels(2)"), QStringLiteral("表示期間"),
                  twipRect(4710, 990, 1800, 285), heading);
    for (int i = 0; i < 5; ++i) {
        const int y = 1350 + i * 345;
        periodLabels[i] =
            makeLabel(this, QStringLiteral("periodLabels(%1)").arg(i),
                      QString::fromUtf8(kPeriodCaptions[i]), twipRect(4710, y, 1245, 300), heading);
        periodLabels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        periodOptions[i] = new QRadioButton(this);
        periodOptions[i]->setObjectName(QStringLiteral("periodOptions(%1)").arg(i));
        periodOptions[i]->setGeometry(twipRect(6030, y, 300, 300));
    }
    periodOptions[0]->setChecked(true);

    makeLine(this, QStringLiteral("separators(4)"), twipRect(4605, 3105, 1950, 30), QFrame::HLine);
}

void SettingsWindow::buildReminderAndRegister() {
    // The reminder across the added strip at the bottom.
    const QFont heading = systemFont(11.25);
    const QFont large = systemFont(12);
    makeLine(this, QStringLiteral("separators(5)"), twipRect(60, 4320, 6495, 30), QFrame::HLine);
    headingLabels[5] = makeLabel(this, QStringLiteral("headingLabels(5)"), QStringLiteral("通知"),
                                 twipRect(120, 4440, 1000, 285), heading);
    reminderBox = new QComboBox(this);
    reminderBox->setObjectName(QStringLiteral("reminderBox"));
    reminderBox->setEditable(false);
    reminderBox->setFont(large);
    reminderBox->setGeometry(twipRect(1200, 4380, 2115, 390));
    registerButton = new QPushButton(QStringLiteral("登録"), this);
    registerButton->setObjectName(QStringLiteral("registerButton"));
    registerButton->setFont(heading);
    registerButton->setGeometry(twipRect(4830, 3450, 1575, 555));
}

void SettingsWindow::buildHolidays() {
    // The holidays by law, in the strip below that of 通知.
    const QFont heading = systemFont(11.25);
    makeLine(this, QStringLiteral("separators(6)"),
             twipRect(60, 4335 + kReminderStrip - 15, 6495, 30), QFrame::HLine);
    lawHolidaysCheck = new QCheckBox(QStringLiteral("祝日を現行の祝日法で決める"), this);
    lawHolidaysCheck->setObjectName(QStringLiteral("lawHolidaysCheck"));
    lawHolidaysCheck->setFont(heading);
    lawHolidaysCheck->setGeometry(twipRect(120, 4335 + kReminderStrip + 30, 4000, 360));
    // The published calendars the book follows, beside it in the same strip.
    subscriptionsButton = new QPushButton(QStringLiteral("購読…"), this);
    subscriptionsButton->setObjectName(QStringLiteral("subscriptionsButton"));
    subscriptionsButton->setFont(systemFont(9));
    subscriptionsButton->setGeometry(twipRect(4830, 4335 + kReminderStrip + 30, 1575, 330));
    connect(subscriptionsButton, &QPushButton::clicked, this, &SettingsWindow::openSubscriptions);
    connect(registerButton, &QPushButton::clicked, this, &SettingsWindow::save);
}

void SettingsWindow::buildKoyomi() {
    // 六曜 and the era year, in the strip below that of the holidays.
    const QFont heading = systemFont(11.25);
    const int top = 4335 + kReminderStrip + kHolidayStrip;
    makeLine(this, QStringLiteral("separators(7)"), twipRect(60, top - 15, 6495, 30),
             QFrame::HLine);
    koyomiCheck = new QCheckBox(QStringLiteral("六曜と和暦を表示する"), this);
    koyomiCheck->setObjectName(QStringLiteral("koyomiCheck"));
    koyomiCheck->setFont(heading);
    koyomiCheck->setGeometry(twipRect(120, top + 30, 4000, 360));
    // The month view's first weekday, at the strip's right end.
    mondayFirstCheck = new QCheckBox(QStringLiteral("月表示は月曜始まり"), this);
    mondayFirstCheck->setObjectName(QStringLiteral("mondayFirstCheck"));
    mondayFirstCheck->setFont(systemFont(9));
    mondayFirstCheck->setGeometry(twipRect(4230, top + 30, 2325, 360));
}

void SettingsWindow::buildSyncButton() {
    // In the strip between the period group's line and "登録", clear of every other control.
    const QFont button = systemFont(9);
    syncButton = new QPushButton(QStringLiteral("同期…"), this);
    syncButton->setObjectName(QStringLiteral("syncButton"));
    syncButton->setFont(button);
    syncButton->setGeometry(twipRect(4830, 3150, 1575, 270));
    connect(syncButton, &QPushButton::clicked, this, &SettingsWindow::openSync);
}

void SettingsWindow::exportCalendar() {
    display_settings::exportSchedule(session_, p_, this);
}

void SettingsWindow::importCalendar() {
    display_settings::importSchedule(session_, p_, this);
}

void SettingsWindow::load() {
    const settings::Settings& s = session_.settings;
    for (const char* item : kTimerItems) refreshBox->addItem(QString::fromUtf8(item));
    refreshBox->setCurrentIndex(0);
    reminderBox->addItems(reminders::choiceCaptions());

    if (mainWindow_) move(mainWindow_->pos() + QPoint(px(1000), px(1000)));

    pathLabel->setText(s.databasePath);

    settings::Settings copy = s;
    for (int i = 0; i < 9; ++i) {
        const QString color = keyNamed(kColorEntries[i].key).field(copy);
        // The reader gives six hex digits only; a value set otherwise shows black, and its
        // label keeps it as it was so that registering untouched writes it back.
        colorSwatches[i]->setColorValue(common::colorValueOf(color).value_or(0));
        colorLabels[i]->setText(color);
    }

    // A period or interval that no option or item stands for shows the first one.
    const int period = wholeNumber(s.displayPeriod);
    periodOptions[period >= 0 && period <= 4 ? period : 0]->setChecked(true);
    const int interval = wholeNumber(s.refreshInterval);
    refreshBox->setCurrentIndex(interval >= 0 && interval <= 7 ? interval : 0);
    // Only "1" orders by colour on the page, so only "1" shows as checked.
    colorSortCheck->setChecked(s.sortByColor == QLatin1String("1"));
    // A missing key, or a value no item stands for, is なし.
    const int lead = wholeNumber(s.reminderLead);
    reminderBox->setCurrentIndex(lead >= 0 && lead < reminderBox->count() ? lead : 0);
    lawHolidaysCheck->setChecked(settings::holidayRulesOf(s) == store::HolidayRules::Law);
    koyomiCheck->setChecked(s.showKoyomi == QLatin1String("1"));
    mondayFirstCheck->setChecked(s.weekStart == QLatin1String("1"));
}

void SettingsWindow::chooseColor(int index) {
    // The dialog starts from the entry's own colour, the one the user means to change.
    const std::optional<int> chosen =
        p_.dialogs.chooseColor(this, colorSwatches[index]->colorValue());
    // A cancelled dialog keeps the colour the entry had, rather than the dialog's.
    if (!chosen) return;
    colorSwatches[index]->setColorValue(*chosen);
    colorLabels[index]->setText(common::colorHexOf(*chosen));
}

void SettingsWindow::openSync() {
    auto* window = new SyncWindow(session_, p_, this);
    window->show();
}

void SettingsWindow::openSubscriptions() {
    auto* window = new SubscriptionsWindow(session_, p_, this);
    window->show();
}

void SettingsWindow::choosePath() {
    const std::optional<QString> chosen =
        p_.dialogs.openFile(this, pathLabel->text(), QStringLiteral("ＭＤＢファイル(*.mdb)|*.mdb"));
    if (chosen) pathLabel->setText(*chosen);
}

QString SettingsWindow::registeredValue(const QString& key) const {
    if (key == QLatin1String("path")) return pathLabel->text();
    for (int i = 0; i < 9; ++i)
        if (key == QLatin1String(kColorEntries[i].key)) return colorLabels[i]->text();
    if (key == QLatin1String("disp")) {
        // The options are tested from the first, and the first selected one counts.
        for (int i = 0; i < 5; ++i)
            if (periodOptions[i]->isChecked()) return QString::number(i);
        return QStringLiteral("0");
    }
    if (key == QLatin1String("tim")) return QString::number(refreshBox->currentIndex());
    if (key == QLatin1String("sort"))
        return colorSortCheck->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (key == QLatin1String("ntf")) return QString::number(reminderBox->currentIndex());
    if (key == QLatin1String("hol"))
        return lawHolidaysCheck->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (key == QLatin1String("koyomi"))
        return koyomiCheck->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (key == QLatin1String("week"))
        return mondayFirstCheck->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    assert(false && "a registered key without a control");
    return QString();
}

void SettingsWindow::save() {
    // A database file chosen with ＞ becomes the schedule only when it opens: a path written
    // anyway would leave the next start with an empty page, the whole schedule seemingly gone.
    // The refusal is told, the old path kept, and the other choices are registered.
    // The connection that tried it becomes the session's: the file is opened once.
    QString path = pathLabel->text();
    std::unique_ptr<store::Database> chosen;
    if (path != session_.settings.databasePath) {
        const store::Notify notify = [this](const QString& text) {
            p_.dialogs.message(this, text);
        };
        store::Opened trial = store::openDatabase(path, notify);
        if (trial) {
            chosen = std::move(trial.db);
        } else {
            p_.dialogs.message(this, store::messageFor(trial.failure));
            path = session_.settings.databasePath;
            pathLabel->setText(path);
        }
    }

    // Every value line is the control's text as it stands, whatever the old line said.
    std::vector<settings::Replacement> replacements;
    for (const char* name : kRegisteredKeys) {
        const settings::Key& k = keyNamed(name);
        const QString value =
            name == std::string_view("path") ? path : registeredValue(QLatin1String(name));
        replacements.push_back(
            {settings::keyLine(k), [value](const QString&) { return value; },
             k.written == settings::Written::Registered && value != QLatin1String(k.defaultValue)});
    }

    Session& session = session_;
    platform::Platform& p = p_;
    QWidget* mainWindow = mainWindow_;
    const QString previousHol = session.settings.holidaysByLaw;
    const store::HolidayRules rulesBefore = settings::holidayRulesOf(session.settings);
    if (!settings::rewriteSettingsFile(p.programFolder, replacements).isOk()) {
        // param.ini is as it was; the user keeps the window and the values to try again.
        p.dialogs.warning(this, kNotSaved);
        return;
    }

    // The window ends here (it is deleted once this event is over); only the locals above
    // are used from now on.
    registering_ = true;
    close();
    const settings::Started started = settings::startSession(session, p, std::move(chosen));
    p.dialogs.tell(nullptr, started.notices);
    if (!started) return;
    if (!settings::followHolidayChoice(session, p, rulesBefore, previousHol))
        p.dialogs.warning(mainWindow, kCalendarNotRebuilt);
    // A page that cannot be made keeps the old one.
    p.dialogs.showFailure(nullptr, view::writePage(session, p).status);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    if (!registering_ && registeredValues() != loaded_ && !p_.dialogs.ask(this, kDiscardChanges)) {
        event->ignore();
        return;
    }
    // The main window takes input again as soon as this one is gone, not only once the
    // deferred deletion has run.
    QWidget::closeEvent(event);
    if (event->isAccepted() && mainWindow_) mainWindow_->setEnabled(true);
}
