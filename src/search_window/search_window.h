// The search window: a text box, the list of the appointments found, and their count.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "common/status.h"
#include "search/query.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace search {

class Searcher;

class SearchWindow : public QWidget {
  public:
    // Searches the database at `databasePath` (empty while none is open: the window says so
    // and finds nothing). `chosen` gets the row the user double-clicks or presses Return on.
    SearchWindow(const QString& databasePath, std::function<void(const store::Appointment&)> chosen,
                 QWidget* parent = nullptr);
    ~SearchWindow() override;

    // Searches the text of searchEdit again (the rows may have changed since).
    void refresh();
    // Searches the database at `databasePath` from now on (the settings chose another one),
    // and the text of searchEdit in it at once.
    void useDatabase(const QString& databasePath);
    const QString& databasePath() const { return path_; }

    QLineEdit* searchEdit;    // the search text
    QListWidget* resultList;  // one line per row found, the latest day first
    QLabel* countLabel;       // how many were found

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Down in the search text goes on into the list, at the row chosen there.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void runSearch();
    // Return in the search text opens the row chosen in the list, if any.
    void openCurrent();
    void openItem(QListWidgetItem* item);
    void showResult(quint64 request, const common::Result<Result>& found);

    std::function<void(const store::Appointment&)> chosen_;
    QString path_;
    std::unique_ptr<Searcher> searcher_;
    std::vector<store::Appointment> rows_;
    quint64 latest_ = 0;
};

}  // namespace search
