// The editor window: fills its lists and presets them from the request, keeps the enabled
// state of its fields in step with the user's choices, and hands the entries to the
// registration functions when "登 録" or "削 除" is pressed.
#include "editor/appointment_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextEdit>
#include <functional>

#include "common/colorhex.h"
#include "common/twips.h"
#include "editor/fields.h"
#include "editor/reading.h"
#include "platform/color.h"
#include "platform/windows.h"
#include "store/appointment_days.h"
#include "view/navigation.h"
#include "view/page.h"

using common::px;
using common::twipRect;

namespace {

const QString kFontName = QStringLiteral("ＭＳ Ｐゴシック");
const QString kInsert = QStringLiteral("Insert");
const QString kUpdate = QStringLiteral("Update");

// The caption of repetitionOptions(1): intervalBox covers the blank start, so the option reads
// "N日毎".
const QString kEveryNDaysCaption = QStringLiteral("\u3000\u3000\u3000 日毎");

const char* const kIntervals[9] = {"1", "2", "3", "4", "5", "6", "10", "14", "28"};

using editor::kDeleteFailed;
using editor::kSaveFailed;
const QString kNoDatabase = QStringLiteral("データベースが開かれていません。");
const QString kDiscardEntries =
    QStringLiteral("入力した内容は登録されていません。閉じてよろしいですか。");

bool sameEntries(const editor::Entries& a, const editor::Entries& b) {
    return a.startYear == b.startYear && a.startMonth == b.startMonth && a.startDay == b.startDay &&
           a.endYear == b.endYear && a.endMonth == b.endMonth && a.endDay == b.endDay &&
           a.startHour == b.startHour && a.startMinute == b.startMinute && a.endHour == b.endHour &&
           a.endMinute == b.endMinute && a.title == b.title && a.remarks == b.remarks &&
           a.color == b.color && a.repeatKind == b.repeatKind && a.interval == b.interval &&
           a.count == b.count && a.skipHolidays == b.skipHolidays &&
           a.skipSaturdays == b.skipSaturdays && a.skipSundays == b.skipSundays;
}

// Whether `key` would change the field `watched` (a list, an option, a check box or a text
// field): typing, not moving the cursor, copying or leaving.
bool changesField(QObject* watched, const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const bool typed = !key.text().isEmpty() && key.text().at(0).isPrint();
    const int k = key.key();
    if (qobject_cast<QLineEdit*>(watched))
        return typed || k == Qt::Key_Backspace || k == Qt::Key_Delete;
    if (qobject_cast<QTextEdit*>(watched))
        return typed || k == Qt::Key_Backspace || k == Qt::Key_Delete || k == Qt::Key_Return ||
               k == Qt::Key_Enter;
    if (qobject_cast<QComboBox*>(watched))
        return typed || k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp ||
               k == Qt::Key_PageDown || k == Qt::Key_Home || k == Qt::Key_End;
    if (qobject_cast<QRadioButton*>(watched))
        return k == Qt::Key_Space || k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Left ||
               k == Qt::Key_Right;
    return k == Qt::Key_Space;  // a check box
}

// State Viewing: the fields show the stored appointment, readable and in full colour, and the
// mouse and the wheel change nothing (in the text fields they still select and scroll). A key
// that would change a field first switches the window to Editing, as "更 新" does, and then
// reaches the field as any key in Editing, so that nothing typed is lost. Tab still moves on,
// and Escape reaches the window, which closes.
class ViewOnlyGuard : public QObject {
  public:
    ViewOnlyGuard(QObject* parent, std::function<bool()> mayEdit,
                  std::function<void()> startEditing)
        : QObject(parent), mayEdit_(std::move(mayEdit)), startEditing_(std::move(startEditing)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool text = qobject_cast<QLineEdit*>(watched) || qobject_cast<QTextEdit*>(watched);
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
                return !text;
            case QEvent::KeyPress: {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (passes(key->key())) return false;
                if (changesField(watched, *key) && mayEdit_()) {
                    // The guard leaves the field here; the key goes on to it, now editable.
                    startEditing_();
                    return false;
                }
                // A read-only text field still moves its cursor and copies.
                return !text;
            }
            case QEvent::KeyRelease:
                return !text && !passes(static_cast<QKeyEvent*>(event)->key());
            case QEvent::InputMethod: {
                // Japanese typed through an input method arrives composed, not as keys.
                const auto* im = static_cast<QInputMethodEvent*>(event);
                if (text && (!im->commitString().isEmpty() || !im->preeditString().isEmpty()) &&
                    mayEdit_())
                    startEditing_();
                return false;
            }
            default:
                return false;
        }
    }

  private:
    static bool passes(int key) {
        return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape;
    }
    std::function<bool()> mayEdit_;
    std::function<void()> startEditing_;
};

QFont systemFont(double points, bool bold = true) {
    QFont f(kFontName);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// A list that takes no typing, in the lists' font.
QComboBox* makeList(const QString& name, QWidget* parent, const QRect& r) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(false);
    c->setFont(systemFont(12));
    c->setGeometry(r);
    return c;
}

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Fills a list without raising its change handler, and leaves it without selection: a
// QComboBox would otherwise select the first item added to an empty list.
void fill(QComboBox* c, const QStringList& items) {
    const QSignalBlocker block(c);
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(-1);
}

QStringList numbers(int from, int to, bool padded) {
    QStringList out;
    for (int i = from; i <= to; ++i) out << (padded ? twoDigits(i) : QString::number(i));
    return out;
}

}  // namespace

AppointmentWindow::AppointmentWindow(Session& session, platform::Platform& p, EditorRequest request,
                                     QWidget* mainWindow)
    : QWidget(nullptr, Qt::Dialog),
      session_(session),
      p_(p),
      request_(std::move(request)),
      mainWindow_(mainWindow) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("新規登録"));
    build();
    load();
    platform::keepAbove(this, mainWindow_);
}

AppointmentWindow::~AppointmentWindow() {
    if (mainWindow_) mainWindow_->setEnabled(true);
}

void AppointmentWindow::closeEvent(QCloseEvent* event) {
    if (!finishing_ && entriesChanged() && !p_.dialogs.ask(this, kDiscardEntries)) {
        event->ignore();
        return;
    }
    // The main window takes input again as soon as this one is gone, not only once the
    // deferred deletion has run.
    QWidget::closeEvent(event);
    if (event->isAccepted() && mainWindow_) mainWindow_->setEnabled(true);
}

bool AppointmentWindow::entriesChanged() const {
    return !sameEntries(entries(), loaded_);
}

void AppointmentWindow::registerFromKeyboard() {
    if (registerButton->isVisible() && registerButton->isEnabled()) registerAppointment();
}

void AppointmentWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // A closed list leaves Return to its window; the title box has its own signal.
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (returnKey && qobject_cast<QComboBox*>(focusWidget())) {
        registerFromKeyboard();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AppointmentWindow::eventFilter(QObject* watched, QEvent* event) {
    // Tab moves on from the remarks, as from every other field; Ctrl+Tab types the tab.
    if (watched == remarksEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
            if (!remarksEdit->isReadOnly()) remarksEdit->insertPlainText(QStringLiteral("\t"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppointmentWindow::build() {
    setFixedSize(px(7095), px(5535));
    // The controls are made in this order, which is also their tab order.
    buildDateBoxes();
    buildColorChoice();
    buildTitleAndRemarks();
    buildRepetition();
    buildButtons();
    connectControls();
}

QLabel* AppointmentWindow::makeCaption(int index, const QString& caption, const QRect& r) {
    auto* l = new QLabel(caption, this);
    l->setObjectName(QStringLiteral("captionLabels(%1)").arg(index));
    l->setGeometry(r);
    l->setFont(systemFont(11.25));
    captionLabels[index] = l;
    return l;
}

void AppointmentWindow::buildDateBoxes() {
    // Start date on the left, end date on the right, each list followed by its unit; the
    // times below them under the month and day lists.
    const QString unitsDate[3] = {QStringLiteral("年"), QStringLiteral("月"), QStringLiteral("日")};
    const int dateLabels[2][3] = {{2, 3, 4}, {9, 13, 14}};
    const int timeLabels[2][2] = {{5, 6}, {7, 8}};
    for (int half = 0; half < 2; ++half) {
        const int x = half == 0 ? 90 : 3795;
        const int widths[3] = {990, 690, 690};
        int left = x;
        for (int j = 0; j < 3; ++j) {
            const int index = half * 3 + j;
            dateBoxes[index] = makeList(QStringLiteral("dateBoxes(%1)").arg(index), this,
                                        twipRect(left, 120, widths[j], 360));
            makeCaption(dateLabels[half][j], unitsDate[j],
                        twipRect(left + widths[j] + 15, 150, 255, 300));
            left += widths[j] + 285;
        }
        const QString unitsTime[2] = {QStringLiteral("時"), QStringLiteral("分")};
        for (int j = 0; j < 2; ++j) {
            const int index = half * 2 + j;
            const int tx = x + 1275 + j * 975;
            timeBoxes[index] = makeList(QStringLiteral("timeBoxes(%1)").arg(index), this,
                                        twipRect(tx, 570, 690, 360));
            makeCaption(timeLabels[half][j], unitsTime[j], twipRect(tx + 705, 600, 255, 300));
        }
    }
    // Left of the start hour, where the row had room: no other control moves for it.
    allDayCheck = new QCheckBox(QStringLiteral("終日"), this);
    allDayCheck->setObjectName(QStringLiteral("allDayCheck"));
    allDayCheck->setFont(systemFont(11.25));
    allDayCheck->setGeometry(twipRect(90, 585, 1185, 330));
    QLabel* tilde = makeCaption(1, QStringLiteral("～"), twipRect(3315, 120, 465, 810));
    tilde->setFont(systemFont(20));
    tilde->setAlignment(Qt::AlignCenter);
}

void AppointmentWindow::buildColorChoice() {
    // The colour choice: each option followed by its swatch.
    makeCaption(12, QStringLiteral("背景色"), twipRect(90, 1050, 990, 300));
    for (int i = 0; i < 4; ++i) {
        const int x = 1140 + i * 900;
        colorOptions[i] = new QRadioButton(this);
        colorOptions[i]->setObjectName(QStringLiteral("colorOptions(%1)").arg(i));
        colorOptions[i]->setGeometry(twipRect(x, 1050, 285, 300));
        colorSwatches[i] = new QFrame(this);
        colorSwatches[i]->setObjectName(QStringLiteral("colorSwatches(%1)").arg(i));
        colorSwatches[i]->setFrameShape(QFrame::Box);
        colorSwatches[i]->setAutoFillBackground(true);
        colorSwatches[i]->setGeometry(twipRect(x + 300, 1065, 420, 270));
    }
}

void AppointmentWindow::buildTitleAndRemarks() {
    makeCaption(10, QStringLiteral("予定内容"), twipRect(90, 1530, 990, 300));
    titleEdit = new QLineEdit(this);
    titleEdit->setObjectName(QStringLiteral("titleEdit"));
    titleEdit->setFont(systemFont(12));
    titleEdit->setGeometry(twipRect(1140, 1500, 5865, 360));

    makeCaption(11, QStringLiteral("備考"), twipRect(90, 1980, 990, 300));
    remarksEdit = new QTextEdit(this);
    remarksEdit->setObjectName(QStringLiteral("remarksEdit"));
    remarksEdit->setAcceptRichText(false);
    remarksEdit->setFont(systemFont(11.25, false));
    remarksEdit->setGeometry(twipRect(1140, 1950, 5865, 840));
    remarksEdit->setTabChangesFocus(true);
    remarksEdit->installEventFilter(this);
}

void AppointmentWindow::buildRepetition() {
    const QFont label = systemFont(11.25);
    // The box round the repetition settings; its label stands in a gap of the top line.
    const int boxTop = 3060, boxBottom = 4560, boxLeft = 90, boxRight = 7005;
    const QRect lineRects[5] = {
        twipRect(boxLeft, boxTop, 150, 30),
        twipRect(1800, boxTop, boxRight - 1800, 30),
        twipRect(boxLeft, boxBottom, boxRight - boxLeft, 30),
        twipRect(boxLeft, boxTop, 30, boxBottom - boxTop + 30),
        twipRect(boxRight - 15, boxTop, 30, boxBottom - boxTop + 30),
    };
    for (int i = 0; i < 5; ++i) {
        boxLines[i] = new QFrame(this);
        boxLines[i]->setObjectName(QStringLiteral("boxLine%1").arg(i + 1));
        boxLines[i]->setFrameShape(i < 3 ? QFrame::HLine : QFrame::VLine);
        boxLines[i]->setFrameShadow(QFrame::Sunken);
        boxLines[i]->setGeometry(lineRects[i]);
    }
    makeCaption(15, QStringLiteral("繰り返し設定"), twipRect(270, boxTop - 135, 1500, 300))
        ->setAlignment(Qt::AlignCenter);

    repetitionFrame = new QWidget(this);
    repetitionFrame->setObjectName(QStringLiteral("repetitionFrame"));
    repetitionFrame->setGeometry(twipRect(150, 3180, 6795, 360));
    const QString kinds[5] = {QStringLiteral("毎日"), kEveryNDaysCaption, QStringLiteral("毎週"),
                              QStringLiteral("毎月"), QStringLiteral("なし")};
    const int kindX[5] = {60, 1080, 2880, 3900, 4920};
    const int kindWidth[5] = {960, 1740, 960, 960, 960};
    for (int i = 0; i < 5; ++i) {
        repetitionOptions[i] = new QRadioButton(kinds[i], repetitionFrame);
        repetitionOptions[i]->setObjectName(QStringLiteral("repetitionOptions(%1)").arg(i));
        repetitionOptions[i]->setFont(label);
        repetitionOptions[i]->setGeometry(twipRect(kindX[i], 0, kindWidth[i], 360));
    }
    repetitionOptions[4]->setChecked(true);
    // intervalBox covers the blank part of repetitionOptions(1)'s caption, just right of its
    // indicator.
    {
        const QRect option = repetitionOptions[1]->geometry();
        const int indicator =
            style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr,
                                 repetitionOptions[1]) +
            style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, repetitionOptions[1]);
        const int blank = QFontMetrics(label).horizontalAdvance(kEveryNDaysCaption.left(4));
        intervalBox = makeList(QStringLiteral("intervalBox"), repetitionFrame,
                               QRect(option.x() + indicator, option.y(), blank, option.height()));
        intervalBox->setFont(systemFont(11.25));
        intervalBox->raise();
    }

    skipHolidaysCheck = new QCheckBox(QStringLiteral("祝日を省く"), this);
    skipHolidaysCheck->setObjectName(QStringLiteral("skipHolidaysCheck"));
    skipHolidaysCheck->setGeometry(twipRect(210, 3630, 1830, 330));
    for (int i = 0; i < 2; ++i) {
        skipWeekendChecks[i] = new QCheckBox(
            i == 0 ? QStringLiteral("土曜日を省く") : QStringLiteral("日曜日を省く"), this);
        skipWeekendChecks[i]->setObjectName(QStringLiteral("skipWeekendChecks(%1)").arg(i));
        skipWeekendChecks[i]->setGeometry(twipRect(2130 + i * 2100, 3630, 2010, 330));
    }
    for (QCheckBox* c : {skipHolidaysCheck, skipWeekendChecks[0], skipWeekendChecks[1]})
        c->setFont(label);

    countBox = makeList(QStringLiteral("countBox"), this, twipRect(210, 4080, 1050, 360));
    makeCaption(0, QStringLiteral("日分繰り返す"), twipRect(1320, 4110, 1980, 300));
    seriesLabel = new QLabel(this);
    seriesLabel->setObjectName(QStringLiteral("seriesLabel"));
    seriesLabel->setFont(label);
    seriesLabel->setGeometry(twipRect(3360, 4110, 3585, 300));
    seriesLabel->hide();

    deleteFollowingCheck = new QCheckBox(QStringLiteral("以降の繰り返しを削除する"), this);
    deleteFollowingCheck->setObjectName(QStringLiteral("deleteFollowingCheck"));
    deleteFollowingCheck->setFont(label);
    deleteFollowingCheck->setGeometry(twipRect(90, 4680, 4200, 330));
}

void AppointmentWindow::buildButtons() {
    const QFont label = systemFont(11.25);
    auto makeButton = [&](QPushButton*& b, const QString& name, const QString& caption, int x) {
        b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setFont(label);
        b->setGeometry(twipRect(x, 5040, 1260, 420));
    };
    makeButton(deleteButton, QStringLiteral("deleteButton"), QStringLiteral("削 除"), 90);
    makeButton(registerButton, QStringLiteral("registerButton"), QStringLiteral("登 録"), 4320);
    makeButton(editButton, QStringLiteral("editButton"), QStringLiteral("更 新"), 4320);
    makeButton(closeButton, QStringLiteral("closeButton"), QStringLiteral("閉じる"), 5745);
    deleteButton->hide();
    editButton->hide();

    // In the free space between "削 除" and "更 新"; shown only for an appointment that
    // cannot be changed here.
    readOnlyLabel = new QLabel(this);
    readOnlyLabel->setObjectName(QStringLiteral("readOnlyLabel"));
    readOnlyLabel->setFont(systemFont(9, false));
    readOnlyLabel->setWordWrap(true);
    readOnlyLabel->setAlignment(Qt::AlignCenter);
    readOnlyLabel->setGeometry(twipRect(1440, 5025, 2790, 480));
    readOnlyLabel->hide();
}

void AppointmentWindow::connectControls() {
    for (int i = 0; i < 6; ++i)
        connect(dateBoxes[i], &QComboBox::currentIndexChanged, this, [this, i] { dateChanged(i); });
    for (int i = 0; i < 4; ++i)
        connect(timeBoxes[i], &QComboBox::currentIndexChanged, this, [this, i] { timeChanged(i); });
    for (int i = 0; i < 5; ++i)
        connect(repetitionOptions[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) repetitionChosen(i);
        });
    connect(deleteFollowingCheck, &QCheckBox::toggled, this,
            &AppointmentWindow::deleteFollowingToggled);
    connect(allDayCheck, &QCheckBox::toggled, this, &AppointmentWindow::allDayToggled);
    connect(registerButton, &QPushButton::clicked, this, &AppointmentWindow::registerAppointment);
    connect(deleteButton, &QPushButton::clicked, this, &AppointmentWindow::deleteAppointment);
    connect(closeButton, &QPushButton::clicked, this, &AppointmentWindow::closeWindow);
    connect(editButton, &QPushButton::clicked, this, &AppointmentWindow::startEditing);
    connect(titleEdit, &QLineEdit::returnPressed, this, &AppointmentWindow::registerFromKeyboard);
}

void AppointmentWindow::selectText(QComboBox* c, const QString& text) {
    c->setCurrentIndex(c->findText(text, Qt::MatchExactly));
}

bool AppointmentWindow::isUpdate() const {
    return request_.mode == kUpdate;
}

void AppointmentWindow::load() {
    if (mainWindow_) move(mainWindow_->x() + px(1000), mainWindow_->y() + px(1000));

    const int year = p_.clock.today().year();
    QStringList years;
    for (int y = year - 5; y <= year + 10; ++y) years << QString::number(y);
    for (int i : {0, 3}) fill(dateBoxes[i], years);
    for (int i : {1, 4}) fill(dateBoxes[i], numbers(1, 12, true));
    for (int i : {2, 5}) fill(dateBoxes[i], numbers(1, 31, true));
    fill(timeBoxes[0], numbers(0, 23, true));
    fill(timeBoxes[2], numbers(0, 24, true));
    for (int i : {1, 3}) fill(timeBoxes[i], editor::minuteItems(QString()));
    QStringList intervals;
    for (const char* n : kIntervals) intervals << QString::fromLatin1(n);
    fill(intervalBox, intervals);

    const settings::Settings& s = session_.settings;
    const QString colors[4] = {settings::colorOrDefault(s.appointmentColor[1], "1"),
                               settings::colorOrDefault(s.appointmentColor[2], "2"),
                               settings::colorOrDefault(s.appointmentColor[3], "3"),
                               settings::colorOrDefault(s.tableColor, "tc")};
    for (int i = 0; i < 4; ++i) {
        QPalette pal = colorSwatches[i]->palette();
        pal.setColor(QPalette::Window,
                     platform::qcolorOf(common::colorValueOf(colors[i]).value_or(0)));
        colorSwatches[i]->setPalette(pal);
    }

    const QDate today = p_.clock.today();
    dateBoxes[0]->setCurrentIndex(5);
    dateBoxes[1]->setCurrentIndex(today.month() - 1);
    dateBoxes[2]->setCurrentIndex(today.day() - 1);

    if (isUpdate()) {
        loadAppointment();
    } else {
        showDates(editor::dayEntries(request_.key));
        deleteFollowingCheck->setEnabled(false);
        colorOptions[3]->setChecked(true);
        colorOptions[3]->setFocus();
    }

    loadDayFlags();
    repetitionChosen(4);
    loaded_ = entries();
}

void AppointmentWindow::showDates(const editor::Entries& e) {
    selectText(dateBoxes[0], e.startYear);
    selectText(dateBoxes[1], e.startMonth);
    selectText(dateBoxes[2], e.startDay);
    selectText(dateBoxes[3], e.endYear);
    selectText(dateBoxes[4], e.endMonth);
    selectText(dateBoxes[5], e.endDay);
}

void AppointmentWindow::loadAppointment() {
    std::optional<store::Appointment> opened;
    std::optional<QString> unchangeable, series;
    const std::optional<qint64> id = currentId();
    if (session_.db && id) {
        const auto read = editor::openAppointment(*session_.db, *id);
        p_.dialogs.showFailure(this, read.status());
        if (read && *read) {
            opened = (*read)->appointment;
            unchangeable = (*read)->unchangeable;
            series = (*read)->series;
        }
        appointmentIds_ = opened ? opened->ids() : std::vector<qint64>{};
    }
    // The routing opens only an appointment that exists; should it be gone after all, the
    // window shows empty fields and writes nothing until the user saves.
    if (opened) {
        const editor::Entries e = editor::shownEntries(*opened);
        showDates(e);
        fill(timeBoxes[1], editor::minuteItems(e.startMinute));
        storedEndMinute_ = e.endMinute;
        fill(timeBoxes[3], editor::minuteItems(e.endMinute));
        selectText(timeBoxes[0], e.startHour);
        selectText(timeBoxes[1], e.startMinute);
        selectText(timeBoxes[2], e.endHour);
        selectText(timeBoxes[3], e.endMinute);
        titleEdit->setText(e.title);
        // A title wider than the box reads from its first character.
        titleEdit->setCursorPosition(0);
        remarksEdit->setPlainText(e.remarks);
        // The box turns CR LF into LF and a no-break space into a space; remarks the user
        // leaves alone are written back as stored, so later repetitions still match them.
        storedRemarks_ = opened->remarks;
        shownRemarks_ = remarksEdit->toPlainText();
        colorOptions[e.color - 1]->setChecked(true);
        allDayCheck->setChecked(opened->allDay());
    } else {
        colorOptions[3]->setChecked(true);
    }
    setViewOnly(true);
    setRepetitionEditable(false);
    deleteFollowingCheck->setEnabled(false);
    deleteButton->show();
    registerButton->hide();
    editButton->show();
    captionLabels[0]->setEnabled(false);
    setWindowTitle(QStringLiteral("詳細内容確認"));
    if (series) {
        // No kind is chosen: the box says what the appointment is a part of, not なし.
        for (QRadioButton* o : repetitionOptions) o->setAutoExclusive(false);
        for (QRadioButton* o : repetitionOptions) o->setChecked(false);
        for (QRadioButton* o : repetitionOptions) o->setAutoExclusive(true);
        seriesLabel->setText(*series);
        seriesLabel->show();
    }
    if (unchangeable) {
        // The server refuses every change to it, and a subscribed file is read again as it
        // stands, so no change is made here that could never be sent or would soon be undone:
        // the appointment can be read, not changed or deleted.
        deleteButton->setEnabled(false);
        editButton->setEnabled(false);
        readOnlyLabel->setText(*unchangeable);
        readOnlyLabel->show();
    }
}

void AppointmentWindow::loadDayFlags() {
    flags_ = {};
    if (!session_.db) return;
    const QString key =
        dateBoxes[0]->currentText() + dateBoxes[1]->currentText() + dateBoxes[2]->currentText();
    // A day the calendar lacks leaves the three flags clear: every skip box is offered.
    const common::Result<editor::DayFlags> read = editor::readDayFlags(*session_.db, key);
    p_.dialogs.showFailure(this, read.status());
    if (read) flags_ = *read;
}

void AppointmentWindow::setViewOnly(bool on) {
    if (!blocker_)
        blocker_ = new ViewOnlyGuard(
            this, [this] { return typingStartsEditing(); }, [this] { startEditing(); });
    auto guard = [&](QWidget* w) {
        if (on)
            w->installEventFilter(blocker_);
        else
            w->removeEventFilter(blocker_);
    };
    for (QComboBox* c : dateBoxes) guard(c);
    for (QComboBox* c : timeBoxes) guard(c);
    for (QRadioButton* o : colorOptions) guard(o);
    guard(allDayCheck);
    guard(titleEdit);
    guard(remarksEdit);
    titleEdit->setReadOnly(on);
    remarksEdit->setReadOnly(on);
    // A read-only field turns the input method off, and the first keys would then arrive
    // uncomposed; it stays on, so that what is typed is composed from the first key.
    if (on) {
        titleEdit->setAttribute(Qt::WA_InputMethodEnabled);
        remarksEdit->setAttribute(Qt::WA_InputMethodEnabled);
    }
    // A field that cannot be typed into shows the window's ground, as a label does.
    QPalette readOnly = palette();
    readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
    for (QWidget* w : {static_cast<QWidget*>(titleEdit), static_cast<QWidget*>(remarksEdit)})
        w->setPalette(on ? readOnly : palette());
}

bool AppointmentWindow::typingStartsEditing() const {
    return !editButton->isHidden() && editButton->isEnabled();
}

void AppointmentWindow::setAppointmentEditable(bool enabled) {
    for (QComboBox* c : dateBoxes) c->setEnabled(enabled);
    for (QComboBox* c : timeBoxes) c->setEnabled(enabled && !allDayCheck->isChecked());
    allDayCheck->setEnabled(enabled);
    titleEdit->setEnabled(enabled);
    for (QRadioButton* o : colorOptions) o->setEnabled(enabled);
    remarksEdit->setEnabled(enabled);
}

void AppointmentWindow::setRepetitionEditable(bool enabled) {
    for (QRadioButton* o : repetitionOptions) o->setEnabled(enabled);
    intervalBox->setEnabled(enabled);
    countBox->setEnabled(enabled);
    skipHolidaysCheck->setEnabled(enabled);
    skipWeekendChecks[0]->setEnabled(enabled);
    skipWeekendChecks[1]->setEnabled(enabled);
    captionLabels[0]->setEnabled(enabled);
}

void AppointmentWindow::dateChanged(int) {
    if (const std::optional<bool> offered = editor::repetitionOffered(entries()))
        setRepetitionEditable(*offered);
}

void AppointmentWindow::timeChanged(int index) {
    if (index != 2) return;
    QComboBox* minutes = timeBoxes[3];
    const QString before = minutes->currentText();
    const QSignalBlocker block(minutes);
    minutes->clear();
    if (timeBoxes[2]->currentText() == QLatin1String("24")) {
        minutes->addItem(QStringLiteral("00"));
        minutes->setCurrentIndex(before.isEmpty() ? -1 : 0);
    } else {
        minutes->addItems(editor::minuteItems(storedEndMinute_));
        minutes->setCurrentIndex(minutes->findText(before, Qt::MatchExactly));
    }
}

void AppointmentWindow::repetitionChosen(int index) {
    if (index < 0 || index > 4) return;
    const editor::RepetitionChange change = editor::repetitionChange(index, flags_);
    if (change.largestCount == 0) {
        const QSignalBlocker block(countBox);
        countBox->clear();
        countBox->setEnabled(false);
    } else {
        countBox->setEnabled(true);
        fill(countBox, numbers(1, change.largestCount, false));
    }
    const std::pair<QCheckBox*, editor::BoxChange> boxes[3] = {
        {skipHolidaysCheck, change.holidays},
        {skipWeekendChecks[0], change.saturdays},
        {skipWeekendChecks[1], change.sundays}};
    for (const auto& [box, how] : boxes) {
        if (how == editor::BoxChange::Enable) {
            box->setEnabled(true);
        } else if (how == editor::BoxChange::DisableAndClear) {
            box->setEnabled(false);
            box->setChecked(false);
        }
    }
}

void AppointmentWindow::deleteFollowingToggled() {
    setAppointmentEditable(!deleteFollowingCheck->isChecked());
    setRepetitionEditable(false);
}

void AppointmentWindow::allDayToggled() {
    for (QComboBox* c : timeBoxes)
        c->setEnabled(allDayCheck->isEnabled() && !allDayCheck->isChecked());
}

void AppointmentWindow::startEditing() {
    setViewOnly(false);
    setAppointmentEditable(true);
    setRepetitionEditable(true);
    deleteFollowingCheck->setEnabled(true);
    registerButton->show();
    editButton->hide();
    setWindowTitle(QStringLiteral("情報更新"));
    // A repetition chosen now is one of its own, whatever series the appointment is part of.
    repetitionOptions[4]->setChecked(true);
    repetitionChosen(4);
}

void AppointmentWindow::closeWindow() {
    close();
}

editor::Entries AppointmentWindow::entries() const {
    editor::Entries e;
    e.startYear = dateBoxes[0]->currentText();
    e.startMonth = dateBoxes[1]->currentText();
    e.startDay = dateBoxes[2]->currentText();
    e.endYear = dateBoxes[3]->currentText();
    e.endMonth = dateBoxes[4]->currentText();
    e.endDay = dateBoxes[5]->currentText();
    e.startHour = timeBoxes[0]->currentText();
    e.startMinute = timeBoxes[1]->currentText();
    e.endHour = timeBoxes[2]->currentText();
    e.endMinute = timeBoxes[3]->currentText();
    if (allDayCheck->isChecked()) {
        // From the first day's 00:00 to the last day's 24:00: 0000 to 2400 on every day.
        e.startHour = e.startMinute = e.endMinute = QStringLiteral("00");
        e.endHour = QStringLiteral("24");
    }
    e.title = titleEdit->text();
    e.remarks = remarksEdit->toPlainText();
    e.holidays = settings::holidayRulesOf(session_.settings);
    if (storedRemarks_ && e.remarks == shownRemarks_) e.remarks = *storedRemarks_;
    for (int i = 0; i < 4; ++i) {
        if (colorOptions[i]->isChecked()) {
            e.color = i + 1;
            break;
        }
    }
    for (int i = 0; i < 5; ++i) {
        if (repetitionOptions[i]->isChecked()) {
            e.repeatKind = i;
            break;
        }
    }
    e.interval = intervalBox->currentText();
    // A count counts only while it is offered: a several-day appointment, or one whose
    // repetition fields "以降の繰り返しを削除する" disabled, is written without repetition.
    e.count = countBox->isEnabled() ? countBox->currentText() : QString();
    e.skipHolidays = skipHolidaysCheck->isChecked();
    e.skipSaturdays = skipWeekendChecks[0]->isChecked();
    e.skipSundays = skipWeekendChecks[1]->isChecked();
    return e;
}

std::optional<qint64> AppointmentWindow::currentId() const {
    bool ok = false;
    const qint64 id = request_.key.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return id;
}

std::vector<qint64> AppointmentWindow::appointmentIds(qint64 id) const {
    if (appointmentIds_.empty()) return {id};
    return appointmentIds_;
}

std::optional<ViewDate> AppointmentWindow::startDate() const {
    bool okY = false, okM = false, okD = false;
    const int y = dateBoxes[0]->currentText().toInt(&okY);
    const int mo = dateBoxes[1]->currentText().toInt(&okM);
    const int d = dateBoxes[2]->currentText().toInt(&okD);
    if (!okY || !okM || !okD) return std::nullopt;
    return ViewDate{static_cast<std::int16_t>(y), static_cast<std::int16_t>(mo),
                    static_cast<std::int16_t>(d)};
}

void AppointmentWindow::finish() {
    // close() only schedules the deletion, but from here on the window is treated as gone:
    // only the references copied below are used.
    Session& session = session_;
    platform::Platform& p = p_;
    finishing_ = true;
    close();
    // A page that cannot be made keeps the old one.
    p.dialogs.showFailure(nullptr, view::writePage(session, p).status);
}

void AppointmentWindow::registerAppointment() {
    const editor::Entries e = entries();
    const common::Status refused = editor::check(e);
    if (!refused.isOk()) {
        p_.dialogs.warning(this, refused.message());
        return;
    }
    if (!session_.db) {
        p_.dialogs.warning(this, kNoDatabase);
        return;
    }
    const std::optional<ViewDate> start = startDate();
    const std::optional<qint64> id = currentId();
    if (!start || (isUpdate() && !id)) {
        p_.dialogs.warning(this, kSaveFailed);
        return;
    }
    const ViewDate before = session_.viewDate;
    // The page rebuilt afterwards shows the period the user was looking at, or the one that
    // begins on the start day when that period does not hold it; a No below keeps it so.
    session_.viewDate = view::periodShowing(
        before, view::periodLength(settings::displayPeriodOrDefault(session_.settings)), *start);

    common::Status written;
    if (!isUpdate()) {
        written = editor::registerInsert(*session_.db, e);
    } else if (deleteFollowingCheck->isChecked()) {
        if (!p_.dialogs.ask(this, QStringLiteral("以降の繰り返しを削除します。よろしいですか。")))
            return;
        // An appointment over several days has no repetitions (they are offered for one day
        // alone): it goes whole, not only the rows that equal the day opened.
        if (appointmentIds(*id).size() > 1)
            written = editor::deleteRows(*session_.db, appointmentIds(*id));
        else
            written = editor::deleteLaterRepetitions(*session_.db, *id);
    } else {
        written = editor::registerGroupUpdate(*session_.db, appointmentIds(*id), e).status();
    }
    if (!written.isOk()) {
        // Nothing was written; the user keeps the window and the entries to try again.
        session_.viewDate = before;
        p_.dialogs.showFailure(this, written);
        return;
    }
    finish();
}

void AppointmentWindow::deleteAppointment() {
    const std::optional<qint64> id = currentId();
    // The question names what goes: the stored appointment, and with 以降の繰り返しを削除する
    // checked how many later repetitions go with it.
    editor::Deletion deletion{QStringLiteral("データを削除します。よろしいですか。"), 0};
    if (session_.db && id) {
        const common::Result<editor::Deletion> read = editor::deletionOf(
            *session_.db, appointmentIds(*id), *id, deleteFollowingCheck->isChecked());
        if (!read) {
            // Without the question's words nothing is asked, and nothing is deleted.
            p_.dialogs.message(this, read.status().message());
            return;
        }
        deletion = *read;
    }
    if (!p_.dialogs.ask(this, deletion.question)) return;
    if (!session_.db || !id) {
        p_.dialogs.warning(this, kDeleteFailed);
        return;
    }
    const common::Status deleted = deletion.later > 0
                                       ? editor::deleteLaterRepetitions(*session_.db, *id)
                                       : editor::deleteRows(*session_.db, appointmentIds(*id));
    if (!deleted.isOk()) {
        p_.dialogs.showFailure(this, deleted);
        return;
    }
    // A start list without selection (a year outside the lists) leaves the period shown.
    if (const std::optional<ViewDate> start = startDate())
        session_.viewDate = view::periodShowing(
            session_.viewDate,
            view::periodLength(settings::displayPeriodOrDefault(session_.settings)), *start);
    finish();
}
