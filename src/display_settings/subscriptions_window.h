// The window 「購読」: the published calendars the book follows, read-only, each in a colour of
// the appointments. A calendar is added by its address and colour (the file is fetched and read
// before anything is recorded, in the background, so the window stays usable), listed with its
// colour, its appointments and its last failure, and removed with every appointment it brought.
#pragma once

#include <QWidget>

#include "interop/background_run.h"
#include "interop/subscription.h"
#include "platform/platform.h"
#include "settings/session.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class SubscriptionsWindow : public QWidget {
    Q_OBJECT
  public:
    // Builds the window over `owner` (the settings window), which takes no input while it is
    // open, and lists the subscriptions of session.db.
    SubscriptionsWindow(Session& session, platform::Platform& p, QWidget* owner);
    // Waits for a subscription still being read (it ends within its timeout).
    ~SubscriptionsWindow() override;

    // Subscribes to the typed address in the chosen colour, in the background; the window says
    // that it reads until the answer comes, then what came (in a "メッセージ" box), lists the
    // subscription and rewrites the page.
    void add();
    // Asks, then removes the selected subscription and its appointments, and rewrites the page.
    void remove();
    bool adding() const { return run_.running(); }
    // Fills the list from the database.
    void fill();

    QLineEdit* addressEdit = nullptr;     // the calendar's address (https://, webcal://)
    QComboBox* colorBox = nullptr;        // the colour its appointments take, 1 to 4
    QPushButton* addButton = nullptr;     // "追加"
    QListWidget* list = nullptr;          // the subscriptions; each item's data its address
    QPushButton* removeButton = nullptr;  // "削除"
    QPushButton* closeButton = nullptr;   // "閉じる"
    QLabel* readingLabel = nullptr;       // says that a calendar is being read

  private:
    void build();
    void added(const interop::subscription::Outcome& outcome);
    // The page again, as the appointments changed; a page that cannot be written is told.
    void rewritePage();

    Session& session_;
    platform::Platform& p_;
    interop::BackgroundRun run_;
};
