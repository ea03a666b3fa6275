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

class Form2 : public QWidget {
    Q_OBJECT
  public:
    // Builds and loads the window from m.settings, placed 1000 twips right of and below
    // `mainWindow`, which it enables again when it is destroyed, however it closes.
    Form2(Session& m, platform::Platform& p, QWidget* mainWindow);
    ~Form2() override;

    // The colour dialog for entry i, starting at the entry's colour; a cancelled dialog leaves
    // the entry as it was.
    void Command1_Click(int index);
    // The file dialog for the database path; a cancelled dialog leaves the path as it was.
    void Command2_Click();
    // Stores the values in param.ini, closes the window, reloads the settings and, when the
    // database at the new path opens, rebuilds the calendar from the current month on if the
    // choice of holidays changed, and the page. When param.ini cannot be
    // rewritten the user is told, and the window stays open with its values.
    void Command7_Click();
    // Opens the synchronisation settings over this window.
    void Command10_Click();
    // Writes the appointments into an iCalendar file the user chooses (ical_buttons.h).
    void Command8_Click();
    // Reads an iCalendar file the user chooses and rebuilds the page (ical_buttons.h).
    void Command9_Click();

  protected:
    // Asks first when values changed since the window opened would be lost; a No keeps the
    // window open as it was.
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the window.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void build();
    void Form_Load();
    // The text registering writes under `key` (a name of the key table), from its control.
    QString registeredValue(const QString& key) const;
    // Every value registering would write, in the order of the key table's names.
    QStringList registeredValues() const;
    // Tab goes through the controls as they stand: the top row, each column down, then the
    // strips at the bottom.
    void setTabOrderByLayout();

    Session& m_;
    platform::Platform& p_;
    QPointer<QWidget> mainWindow_;
    // The values as loaded, and whether the window closes because they were registered.
    QStringList loaded_;
    bool registering_ = false;

    QLabel* Label4 = nullptr;
    QPushButton* Command2 = nullptr;
    std::array<QLabel*, 6> Label2{};
    std::array<QPushButton*, 9> Command1{};
    std::array<Shape*, 9> Shape1{};
    std::array<QLabel*, 9> Label1{};
    std::array<QRadioButton*, 5> Option1{};
    std::array<QLabel*, 5> Label3{};
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;  // 通知: how long before an appointment it is announced
    QCheckBox* Check1 = nullptr;
    QCheckBox* Check2 = nullptr;
    QPushButton* Command7 = nullptr;
    QPushButton* Command10 = nullptr;  // "同期…"
    QPushButton* Command8 = nullptr;
    QPushButton* Command9 = nullptr;
};
