// The display settings window "表示設定": colours, database path, period, refresh, ordering.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

#include "platform/platform.h"
#include "settings/session.h"

class QCheckBox;
class QKeyEvent;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// A filled square showing one colour value (red + 256 green + 65536 blue), framed in black.
class Shape : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int colorValue READ colorValue)
  public:
    explicit Shape(QWidget* parent);
    int colorValue() const { return colorValue_; }
    void setColorValue(int v);
    // A click on the square: the same as on its entry's button.
    std::function<void()> clicked;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int colorValue_ = 0;
};

class SettingsWindow : public QWidget {
    Q_OBJECT
  public:
    // Builds and loads the window from session.settings, placed 1000 twips right of and below
    // `mainWindow`, which it enables again when it is destroyed, however it closes.
    SettingsWindow(Session& session, platform::Platform& p, QWidget* mainWindow);
    ~SettingsWindow() override;

    // The colour dialog for entry i, starting at the entry's colour; a cancelled dialog leaves
    // the entry as it was.
    void chooseColor(int index);
    // The file dialog for the database path; a cancelled dialog leaves the path as it was.
    void choosePath();
    // Stores the values in param.ini, closes the window, reloads the settings and, when the
    // database at the new path opens, rebuilds the calendar from the current month on if the
    // choice of holidays changed, and the page. When param.ini cannot be
    // rewritten the user is told, and the window stays open with its values.
    void save();
    // Opens the synchronisation settings over this window.
    void openSync();
    // Opens 「購読」 over this window.
    void openSubscriptions();
    // Writes the appointments into an iCalendar file the user chooses (ical_buttons.h).
    void exportCalendar();
    // Reads an iCalendar file the user chooses and rebuilds the page (ical_buttons.h).
    void importCalendar();

  protected:
    // Asks first when values changed since the window opened would be lost; a No keeps the
    // window open as it was.
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the window.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void build();
    // Each group of controls; build calls them in this order, which the controls are made in.
    void buildPathGroup();  // the path, ＞, 書き出し… and 読み込み…
    void buildColorEntries();
    void buildRefreshAndSort();
    void buildPeriod();
    void buildReminderAndRegister();
    void buildHolidays();
    void buildKoyomi();  // 六曜と和暦を表示する
    void buildSyncButton();
    void load();
    // The text registering writes under `key` (a name of the key table), from its control.
    QString registeredValue(const QString& key) const;
    // Every value registering would write, in the order of the key table's names.
    QStringList registeredValues() const;
    // Tab goes through the controls as they stand: the top row, each column down, then the
    // strips at the bottom.
    void setTabOrderByLayout();

    Session& session_;
    platform::Platform& p_;
    QPointer<QWidget> mainWindow_;
    // The values as loaded, and whether the window closes because they were registered.
    QStringList loaded_;
    bool registering_ = false;

    QLabel* pathLabel = nullptr;
    QPushButton* pathButton = nullptr;
    std::array<QLabel*, 6> headingLabels{};
    std::array<QPushButton*, 9> colorButtons{};
    std::array<Shape*, 9> colorSwatches{};
    std::array<QLabel*, 9> colorLabels{};
    std::array<QRadioButton*, 5> periodOptions{};
    std::array<QLabel*, 5> periodLabels{};
    QComboBox* refreshBox = nullptr;
    QComboBox* reminderBox = nullptr;  // 通知: how long before an appointment it is announced
    QCheckBox* colorSortCheck = nullptr;
    QCheckBox* lawHolidaysCheck = nullptr;
    QCheckBox* koyomiCheck = nullptr;  // 六曜 in the day headings, the era year in the period's
    QCheckBox* mondayFirstCheck = nullptr;  // the month view's weeks from Monday
    QPushButton* registerButton = nullptr;
    QPushButton* syncButton = nullptr;           // "同期…"
    QPushButton* subscriptionsButton = nullptr;  // "購読…"
    QPushButton* exportButton = nullptr;
    QPushButton* importButton = nullptr;
};
