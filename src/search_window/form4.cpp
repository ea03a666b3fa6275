// The search window: every change of the text asks the search thread for the latest text;
// an answer to an older text is dropped.
#include "search_window/form4.h"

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
const QString kUnreadable = QStringLiteral("データベースを読み込めませんでした。");

QString countText(const Result& r) {
    if (r.total == 0) return QStringLiteral("見つかりませんでした。");
    if (r.total > static_cast<int>(r.rows.size()))
        return QStringLiteral("%1件見つかりました（新しい順に%2件を表示）。")
            .arg(r.total)
            .arg(r.rows.size());
    return QStringLiteral("%1件見つかりました。").arg(r.total);
}

}  // namespace

Form4::Form4(const QString& databasePath, std::function<void(const Found&)> chosen, QWidget* parent)
    : QWidget(parent), chosen_(std::move(chosen)) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("検索"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(common::px(7200), common::px(6000));
    // The face of the other windows, at the size of their headings; the search text as large
    // as the path in the settings window.
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSizeF(11.25);
    setFont(font);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    QFont textFont = font;
    textFont.setPointSizeF(12);
    Text1->setFont(textFont);
    Text1->setPlaceholderText(
        QStringLiteral("予定の題名や備考の言葉（空白で区切ると全てを含むもの）"));
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text1);
    layout->addWidget(List1, 1);
    layout->addWidget(Label1);

    useDatabase(databasePath);
    connect(Text1, &QLineEdit::textChanged, this, &Form4::Text1_Change);
    connect(List1, &QListWidget::itemActivated, this, &Form4::List1_Activated);
    connect(Text1, &QLineEdit::returnPressed, this, &Form4::openCurrent);
    Text1->installEventFilter(this);
}

Form4::~Form4() = default;

void Form4::useDatabase(const QString& databasePath) {
    if (searcher_ && databasePath == path_) return;
    path_ = databasePath;
    searcher_.reset();
    List1->clear();
    rows_.clear();
    if (path_.isEmpty()) {
        Label1->setText(kNoDatabase);
        return;
    }
    Label1->clear();
    // The main window's connection has already converted an old Jet file at this path.
    searcher_ = std::make_unique<Searcher>(
        path_, store::password(), this, [this](quint64 request, const Result& result, bool failed) {
            showResult(request, result, failed);
        });
    refresh();
}

void Form4::refresh() {
    Text1_Change();
}

void Form4::Text1_Change() {
    if (!searcher_) return;
    latest_ = searcher_->request(Text1->text());
}

void Form4::showResult(quint64 request, const Result& result, bool failed) {
    // An answer to a text the user has typed past is of no use any more.
    if (request != latest_) return;
    List1->clear();
    rows_.clear();
    if (failed) {
        Label1->setText(kUnreadable);
        return;
    }
    rows_ = result.rows;
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(rows_.size()));
    for (const Found& f : rows_) lines << resultLine(f);
    List1->addItems(lines);
    if (!rows_.empty()) List1->setCurrentRow(0);
    Label1->setText(Text1->text().trimmed().isEmpty() ? QString() : countText(result));
}

void Form4::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window wherever its focus is (the text and the list leave it here).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Form4::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && List1->count() > 0) {
        if (List1->currentRow() < 0) List1->setCurrentRow(0);
        List1->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Form4::openCurrent() {
    if (QListWidgetItem* item = List1->currentItem()) List1_Activated(item);
}

void Form4::List1_Activated(QListWidgetItem* item) {
    const int row = List1->row(item);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !chosen_) return;
    chosen_(rows_[static_cast<std::size_t>(row)]);
}

}  // namespace search
