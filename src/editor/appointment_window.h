// The appointment editor window: registering, viewing, changing and deleting one appointment.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "common/types.h"
#include "editor/fields.h"
#include "editor/registration.h"
#include "platform/platform.h"
#include "settings/session.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;

class AppointmentWindow : public QWidget {
    Q_OBJECT
  public:
    // Builds and loads the window for `request`, placed 1000 twips right of and below
    // `mainWindow`, which it enables again when it is destroyed, however it closes.
    AppointmentWindow(Session& session, platform::Platform& p, EditorRequest request,
                      QWidget* mainWindow);
    ~AppointmentWindow() override;

    // The appointment fields (dates, times, 終日, title, colour, remarks) enabled or disabled,
    // the time lists only while 終日 is clear; no value, selection or list changes.
    void setAppointmentEditable(bool enabled);
    // The repetition fields (kinds, interval, count, skip boxes, count label) likewise.
    void setRepetitionEditable(bool enabled);

    // A date list changed: the repetition fields are offered only for an appointment that
    // stays on one day.
    void dateChanged(int index);
    // The end hour changed (index 2): the end-minute list offers "00" alone after "24".
    void timeChanged(int index);
    // A repetition kind was chosen: fills the count list and offers the skip boxes.
    void repetitionChosen(int index);
    void deleteFollowingToggled();
    // 「終日」: the appointment runs from 00:00 of its first day to 24:00 of its last, and the
    // time lists, which it then ignores, are disabled.
    void allDayToggled();
    // "登 録": checks the entries, writes them, closes the window and rebuilds the page. A
    // refused entry, a No, or a write the engine refuses leaves the window open.
    void registerAppointment();
    // "削 除": deletes the current row after asking, closes and rebuilds the page.
    void deleteAppointment();
    void closeWindow();
    void startEditing();

  protected:
    // Asks first when entries typed since the window opened would be lost; a No keeps the
    // window open as it was.
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the window; Return in a list registers, as it does in the title box.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    // Each group of controls, top to bottom; build calls them in this order.
    void buildDateBoxes();
    void buildColorChoice();
    void buildTitleAndRemarks();
    void buildRepetition();  // the box round the repetition settings, and 以降の…削除する
    void buildButtons();
    void connectControls();
    // Caption label `index` of captionLabels, in the captions' font.
    QLabel* makeCaption(int index, const QString& caption, const QRect& r);
    void load();
    void loadAppointment();
    void loadDayFlags();
    // Start and end date lists from `e`.
    void showDates(const editor::Entries& e);
    // State Viewing: the appointment fields stay enabled and readable, look read-only, and
    // refuse the mouse; typing into one switches to Editing (as "更 新" does) and goes in.
    void setViewOnly(bool on);
    // Whether typing may switch to Editing now: in Viewing, of an appointment that may change.
    bool typingStartsEditing() const;
    // Selects `text` in list `c`; a text the list lacks leaves it without selection.
    static void selectText(QComboBox* c, const QString& text);
    editor::Entries entries() const;
    // The appointment ID of mode "Update", or nothing when the key is not a number.
    std::optional<qint64> currentId() const;
    // The rows of the appointment loaded, in day order; `id` alone when none was loaded.
    std::vector<qint64> appointmentIds(qint64 id) const;
    // The start-date lists as a ViewDate, or nothing when one lacks a selection.
    std::optional<ViewDate> startDate() const;
    bool isUpdate() const;
    // Closes the window and rebuilds the page from the ViewDate.
    void finish();
    // "登 録" from the keyboard: only while the button is there to be pressed.
    void registerFromKeyboard();
    // Whether the entries differ from those the window was loaded with.
    bool entriesChanged() const;

    Session& session_;
    platform::Platform& p_;
    EditorRequest request_;
    QPointer<QWidget> mainWindow_;

    // Set by loading from the start day's row of 日付, read by repetitionChosen.
    editor::DayFlags flags_;
    // The remarks as stored, and as the box showed them when loaded (mode "Update").
    std::optional<QString> storedRemarks_;
    QString shownRemarks_;
    // The end minute of the row shown, which the end-minute list keeps offering whatever end
    // hour is chosen (but 24); empty in mode "Insert".
    QString storedEndMinute_;
    // The IDs of the rows of the appointment shown (mode "Update"), one per day, in day order.
    std::vector<qint64> appointmentIds_;
    QObject* blocker_ = nullptr;
    // The entries as loaded, and whether the window closes because its work is done.
    editor::Entries loaded_;
    bool finishing_ = false;

    std::array<QComboBox*, 6> dateBoxes{};
    std::array<QComboBox*, 4> timeBoxes{};
    QCheckBox* allDayCheck = nullptr;  // 「終日」, left of the start time
    std::array<QLabel*, 16> captionLabels{};
    std::array<QRadioButton*, 4> colorOptions{};
    std::array<QFrame*, 4> colorSwatches{};
    QLineEdit* titleEdit = nullptr;
    QTextEdit* remarksEdit = nullptr;
    std::array<QFrame*, 5> boxLines{};  // boxLine1 to boxLine5
    QWidget* repetitionFrame = nullptr;
    std::array<QRadioButton*, 5> repetitionOptions{};
    QComboBox* intervalBox = nullptr;
    QCheckBox* skipHolidaysCheck = nullptr;
    std::array<QCheckBox*, 2> skipWeekendChecks{};
    QComboBox* countBox = nullptr;
    QCheckBox* deleteFollowingCheck = nullptr;
    QPushButton* registerButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* editButton = nullptr;
    // Says why an appointment of a calendar shared for reading cannot be changed here.
    QLabel* readOnlyLabel = nullptr;
    // Says that the appointment shown is one occurrence of a series, and of which; beside the
    // count list, shown only then.
    QLabel* seriesLabel = nullptr;
};
