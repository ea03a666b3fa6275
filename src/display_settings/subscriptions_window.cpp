// The subscriptions window: its controls, the reading of a new calendar in the background, and
// removing one.
#include "display_settings/subscriptions_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "common/colorhex.h"
#include "common/twips.h"
#include "platform/color.h"
#include "settings/settings.h"
#include "view/page.h"

using common::px;
using common::twipRect;

namespace {

const QString kFontName = QStringLiteral("ＭＳ Ｐゴシック");
const QString kReading = QStringLiteral("カレンダーを読み込んでいます…");
const QString kNoAddress = QStringLiteral("カレンダーのアドレスを入力してください。");
const QString kNoDatabase = QStringLiteral("データベースが開かれていません。");
const QString kNotRead = QStringLiteral("購読できませんでした: ");
const QString kNotRemoved =
    QStringLiteral("購読をやめられませんでした: データベースに書き込めませんでした。");
// The captions of the four colours, as the settings window names the first three; the fourth
// is the schedule's own background, as on the page.
const char* const kColorCaptions[4] = {"予定背景色１", "予定背景色２", "予定背景色３",
                                       "スケジュール背景"};

QFont windowFont(double points) {
    QFont f(kFontName);
    f.setPointSizeF(points);
    return f;
}

}  // namespace

SubscriptionsWindow::SubscriptionsWindow(Session& session, platform::Platform& p, QWidget* owner)
    : QWidget(owner, Qt::Dialog), session_(session), p_(p) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("購読"));
    build();
    if (owner) move(owner->pos() + QPoint(px(600), px(600)));
    fill();
}

SubscriptionsWindow::~SubscriptionsWindow() {
    run_.wait();
}

void SubscriptionsWindow::build() {
    setFixedSize(px(6615), px(4200));
    const QFont label = windowFont(9);
    auto* addressLabel = new QLabel(QStringLiteral("カレンダーのアドレス"), this);
    addressLabel->setFont(label);
    addressLabel->setGeometry(twipRect(120, 90, 3000, 285));
    addressEdit = new QLineEdit(this);
    addressEdit->setObjectName(QStringLiteral("addressEdit"));
    addressEdit->setFont(label);
    addressEdit->setPlaceholderText(QStringLiteral("https://… または webcal://…"));
    addressEdit->setGeometry(twipRect(120, 400, 6375, 345));

    auto* colorLabel = new QLabel(QStringLiteral("色"), this);
    colorLabel->setFont(label);
    colorLabel->setGeometry(twipRect(120, 860, 600, 285));
    colorBox = new QComboBox(this);
    colorBox->setObjectName(QStringLiteral("colorBox"));
    colorBox->setFont(label);
    colorBox->setGeometry(twipRect(720, 820, 2600, 360));
    const settings::Settings& s = session_.settings;
    const QString colors[4] = {settings::colorOrDefault(s.appointmentColor[1], "1"),
                               settings::colorOrDefault(s.appointmentColor[2], "2"),
                               settings::colorOrDefault(s.appointmentColor[3], "3"),
                               settings::colorOrDefault(s.tableColor, "tc")};
    const int icon = colorBox->fontMetrics().height();
    colorBox->setIconSize(QSize(icon, icon));
    for (int i = 0; i < 4; ++i)
        colorBox->addItem(
            platform::swatchIcon(platform::qcolorOf(common::colorValueOf(colors[i]).value_or(0)),
                                 icon),
            QString::fromUtf8(kColorCaptions[i]), QString::number(i + 1));

    addButton = new QPushButton(QStringLiteral("追加"), this);
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setFont(label);
    addButton->setGeometry(twipRect(4920, 820, 1575, 360));
    connect(addButton, &QPushButton::clicked, this, &SubscriptionsWindow::add);
    connect(addressEdit, &QLineEdit::returnPressed, this, &SubscriptionsWindow::add);
    readingLabel = new QLabel(this);
    readingLabel->setObjectName(QStringLiteral("readingLabel"));
    readingLabel->setFont(label);
    readingLabel->setGeometry(twipRect(120, 1260, 6375, 285));

    auto* listLabel = new QLabel(QStringLiteral("購読しているカレンダー"), this);
    listLabel->setFont(label);
    listLabel->setGeometry(twipRect(120, 1560, 3000, 285));
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("list"));
    list->setFont(label);
    list->setGeometry(twipRect(120, 1860, 6375, 1650));
    list->setIconSize(QSize(icon, icon));

    removeButton = new QPushButton(QStringLiteral("削除"), this);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setFont(label);
    removeButton->setGeometry(twipRect(3240, 3630, 1575, 390));
    removeButton->setEnabled(false);
    connect(removeButton, &QPushButton::clicked, this, &SubscriptionsWindow::remove);
    connect(list, &QListWidget::currentRowChanged, this,
            [this](int row) { removeButton->setEnabled(row >= 0 && !adding()); });
    closeButton = new QPushButton(QStringLiteral("閉じる"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFont(label);
    closeButton->setGeometry(twipRect(4920, 3630, 1575, 390));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void SubscriptionsWindow::fill() {
    list->clear();
    if (!session_.db) return;
    const common::Result<std::vector<interop::subscription::Subscription>> subscriptions =
        interop::subscription::list(*session_.db);
    if (!subscriptions) {
        p_.dialogs.message(this, subscriptions.status().message());
        return;
    }
    const int icon = list->iconSize().width();
    for (const interop::subscription::Subscription& s : *subscriptions) {
        const int color = s.color.toInt();
        QString text = QStringLiteral("%1（予定 %2 件）").arg(s.url.toDisplayString()).arg(s.rows);
        if (!s.failure.isEmpty()) text += QStringLiteral("\n    前回の更新に失敗: ") + s.failure;
        auto* item =
            new QListWidgetItem(color >= 1 && color <= 4 ? colorBox->itemIcon(color - 1)
                                                         : platform::swatchIcon(Qt::white, icon),
                                text);
        item->setData(Qt::UserRole, s.url.toString());
        item->setToolTip(s.url.toDisplayString());
        list->addItem(item);
    }
    removeButton->setEnabled(false);
}

void SubscriptionsWindow::add() {
    if (adding()) return;
    if (!session_.db) {
        p_.dialogs.message(this, kNoDatabase);
        return;
    }
    const QString typed = addressEdit->text().trimmed();
    if (typed.isEmpty()) {
        p_.dialogs.message(this, kNoAddress);
        return;
    }
    // An address that can never be fetched is refused here, before any wait.
    const common::Result<QUrl> address = interop::subscription::fetchAddress(typed);
    if (!address) {
        p_.dialogs.message(this, kNotRead + address.status().message());
        return;
    }
    interop::subscription::Options options;
    options.today = p_.clock.today();
    options.holidays = settings::holidayRulesOf(session_.settings);
    const QString path = session_.db->path();
    const QString color = colorBox->currentData().toString();
    addButton->setEnabled(false);
    removeButton->setEnabled(false);
    readingLabel->setText(kReading);
    setCursor(Qt::BusyCursor);
    run_.start(
        [path, typed, color, options] {
            return interop::subscription::subscribeFile(path, typed, color, options);
        },
        [this](const interop::subscription::Outcome& outcome) { added(outcome); });
}

void SubscriptionsWindow::added(const interop::subscription::Outcome& outcome) {
    addButton->setEnabled(true);
    readingLabel->clear();
    unsetCursor();
    if (!outcome.ok()) {
        p_.dialogs.message(this, kNotRead + outcome.status.message());
        return;
    }
    addressEdit->clear();
    fill();
    rewritePage();
    p_.dialogs.message(this, QStringLiteral("%1 を購読しました（予定 %2 件）。")
                                     .arg(outcome.url.toDisplayString(),
                                          QString::number(outcome.added + outcome.kept)) +
                                 outcome.note);
}

void SubscriptionsWindow::remove() {
    QListWidgetItem* item = list->currentItem();
    if (!item || adding() || !session_.db) return;
    const QString address = item->data(Qt::UserRole).toString();
    if (!p_.dialogs.ask(this,
                        QStringLiteral("%1 の購読をやめ、その予定を削除します。よろしいですか。")
                            .arg(QUrl(address).toDisplayString())))
        return;
    const common::Result<bool> removed = interop::subscription::unsubscribe(*session_.db, address);
    if (!removed) {
        p_.dialogs.message(this, kNotRemoved);
        return;
    }
    fill();
    rewritePage();
}

void SubscriptionsWindow::rewritePage() {
    p_.dialogs.showFailure(this, view::writePage(session_, p_).status);
}
