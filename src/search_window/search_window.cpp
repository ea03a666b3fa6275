// The search window: every change of the text asks the search thread for the latest text;
// an answer to an older text is dropped.
#include "search_window/search_window.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "common/twips.h"
#include "search/searcher.h"
#include "store/database.h"

namespace search {

namespace {

const QString kNoDatabase = QStringLiteral("データベースが開かれていません。");

QString countText(const Result& r) {
    if (r.total == 0) return QStringLiteral("見つかりませんでした。");
    if (r.total > static_cast<int>(r.rows.size()))
        return QStringLiteral("%1件見つかりました（新しい順に%2件を表示）。")
            .arg(r.total)
            .arg(r.rows.size());
    return QStringLiteral("%1件見つかりました。").arg(r.total);
}

}  // namespace

SearchWindow::SearchWindow(const QString& databasePath,
                           std::function<void(const store::Appointment&)> chosen, QWidget* parent)
    : QWidget(parent), chosen_(std::move(chosen)) {
    setObjectName(QStringLiteral("SearchWindow"));
    setWindowTitle(QStringLiteral("検索"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(common::px(7200), common::px(6000));
    // The face of the other windows, at the size of their headings; the search text as large
    // as the path in the settings window.
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSizeF(11.25);
    setFont(font);

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    QFont textFont = font;
    textFont.setPointSizeF(12);
    searchEdit->setFont(textFont);
    searchEdit->setPlaceholderText(
        QStringLiteral("予定の題名や備考の言葉（空白で区切ると全てを含むもの）"));
    resultList = new QListWidget(this);
    resultList->setObjectName(QStringLiteral("resultList"));
    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("countLabel"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(searchEdit);
    layout->addWidget(resultList, 1);
    layout->addWidget(countLabel);

    useDatabase(databasePath);
    connect(searchEdit, &QLineEdit::textChanged, this, &SearchWindow::runSearch);
    connect(resultList, &QListWidget::itemActivated, this, &SearchWindow::openItem);
    connect(searchEdit, &QLineEdit::returnPressed, this, &SearchWindow::openCurrent);
    searchEdit->installEventFilter(this);
}

SearchWindow::~SearchWindow() = default;

void SearchWindow::useDatabase(const QString& databasePath) {
    if (searcher_ && databasePath == path_) return;
    path_ = databasePath;
    searcher_.reset();
    resultList->clear();
    rows_.clear();
    if (path_.isEmpty()) {
        countLabel->setText(kNoDatabase);
        return;
    }
    countLabel->clear();
    // The main window's connection has already converted an old Jet file at this path.
    searcher_ =
        std::make_unique<Searcher>(path_, store::password(), this,
                                   [this](quint64 request, const common::Result<Result>& found) {
                                       showResult(request, found);
                                   });
    refresh();
}

void SearchWindow::refresh() {
    runSearch();
}

void SearchWindow::runSearch() {
    if (!searcher_) return;
    latest_ = searcher_->request(searchEdit->text());
}

void SearchWindow::showResult(quint64 request, const common::Result<Result>& found) {
    // An answer to a text the user has typed past is of no use any more.
    if (request != latest_) return;
    resultList->clear();
    rows_.clear();
    if (!found) {
        countLabel->setText(found.status().message());
        return;
    }
    const Result& result = *found;
    rows_ = result.rows;
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(rows_.size()));
    for (const store::Appointment& f : rows_) lines << resultLine(f);
    resultList->addItems(lines);
    if (!rows_.empty()) resultList->setCurrentRow(0);
    countLabel->setText(searchEdit->text().trimmed().isEmpty() ? QString() : countText(result));
}

void SearchWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window wherever its focus is (the text and the list leave it here).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SearchWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && resultList->count() > 0) {
        if (resultList->currentRow() < 0) resultList->setCurrentRow(0);
        resultList->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SearchWindow::openCurrent() {
    if (QListWidgetItem* item = resultList->currentItem()) openItem(item);
}

void SearchWindow::openItem(QListWidgetItem* item) {
    const int row = resultList->row(item);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !chosen_) return;
    chosen_(rows_[static_cast<std::size_t>(row)]);
}

}  // namespace search
