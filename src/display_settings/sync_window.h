// The window "同期の設定": the calendar collection, the user name and the password of the
// synchronisation account, a check of the connection that lists the calendars the server has
// for the user (choosing one takes its address), automatic synchronisation with the
// auto-refresh, and for each colour of the appointments the calendar it goes to.
#pragma once

#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "interop/background_run.h"
#include "interop/caldav_discovery.h"
#include "platform/platform.h"
#include "settings/session.h"
#include "settings/sync_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class SyncWindow : public QWidget {
    Q_OBJECT
  public:
    // Builds the window over `owner` (the settings window), which takes no input while it is
    // open, and loads the address, the user and the choice from session.settings. The password
    // field starts empty: what the keyring holds is never shown.
    SyncWindow(Session& session, platform::Platform& p, QWidget* owner);
    // Waits for a check of the connection still going (it ends within its timeout).
    ~SyncWindow() override;

    // Checks the address and the login in the background, finding the user's calendars
    // from whichever address of the server was typed; the window stays usable and says that it
    // checks until the answer comes, in a "メッセージ" box, and the calendars found fill the
    // list (the typed one, or the only one, chosen).
    void checkConnection();
    // Stores the address, the user, the choice and the colours' calendars in param.ini and the
    // typed password in the
    // keyring, then closes. When param.ini cannot be rewritten the user is told and the window
    // stays open; when no keyring takes the password the user is told that it will be asked
    // for at each synchronisation, and it is kept nowhere.
    void save();
    bool checking() const { return check_.running(); }

  private:
    void build();
    // The account as typed: the address without any user part, and the user name the address
    // held or else the field's. Nothing, the user told why, when the address is no http or https
    // address, holds a password, or names another user than the field.
    std::optional<settings::SyncSettings> typedAccount();
    void connectionChecked(const common::Result<interop::caldav::Discovery>& checked);
    void chooseCalendar(int row);
    // Offers in each colour's box the account's calendar, none, and `found`, keeping what each
    // box had chosen (a calendar not found again stays offered by its address).
    void fillColorBoxes(const std::vector<interop::caldav::FoundCalendar>& found);

    Session& session_;
    platform::Platform& p_;
    // The address 接続を確認 asked, without any user part: the list selects the calendar at it.
    QString checkedAddress_;

    QLabel* addressLabel = nullptr;
    QLabel* userLabel = nullptr;
    QLabel* passwordLabel = nullptr;
    QLabel* checkingLabel = nullptr;    // says that a check is going
    QLineEdit* addressEdit = nullptr;   // the collection's address
    QLineEdit* userEdit = nullptr;      // the user name
    QLineEdit* passwordEdit = nullptr;  // the password, shown as dots
    QCheckBox* automaticCheck = nullptr;
    QPushButton* checkButton = nullptr;     // "接続を確認"
    QPushButton* registerButton = nullptr;  // "登録"
    QPushButton* closeButton = nullptr;     // "閉じる"
    QLabel* calendarLabel = nullptr;
    QListWidget* calendarList = nullptr;  // the calendars found; each item's data its address
    QLabel* colorsLabel = nullptr;
    // Index 1 to 4: the colour's swatch, and its calendar (each item's data the value its
    // param.ini key takes: empty for the account's calendar, "none", or an address).
    std::array<QLabel*, 5> colorSwatch{};
    std::array<QComboBox*, 5> colorCalendarBox{};
    // The check of the connection going, if any; last, so that it is destroyed first.
    interop::BackgroundRun check_;
};
