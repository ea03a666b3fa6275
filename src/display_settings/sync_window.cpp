// The synchronisation settings window: its controls, the connection check in the background,
// and registering the account.
#include "display_settings/sync_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>

#include "common/colorhex.h"
#include "common/twips.h"
#include "display_settings/sync_account.h"
#include "interop/caldav_discovery.h"
#include "platform/color.h"
#include "platform/keyring.h"
#include "platform/textfile.h"
#include "settings/settings.h"
#include "settings/sync_settings.h"

using common::px;
using common::twipRect;

namespace {

const QString kFontName = QStringLiteral("ＭＳ Ｐゴシック");
const QString kNotSaved = QStringLiteral("設定を保存できませんでした。");
const QString kNoPassword = QStringLiteral("パスワードを入力してください。");
const QString kConnected = QStringLiteral("接続できました。");
const QString kChecking = QStringLiteral("確認しています…");
const QString kAccountCalendar = QStringLiteral("カレンダーのアドレスのカレンダー");
const QString kNoCalendarCaption = QStringLiteral("同期しない（このパソコンだけ）");

// A calendar-color value: "#RRGGBB", or "#RRGGBBAA" as CalDAV servers and clients write it
// (QColor would read eight digits as #AARRGGBB). Invalid when it is neither.
QColor calendarColor(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() == 9 && t.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint v = t.mid(1).toUInt(&ok, 16);
        return ok ? QColor(int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff)) : QColor();
    }
    return t.size() == 7 ? QColor::fromString(t) : QColor();
}

// What the user is told after a check that reached the server.
QString foundMessage(const interop::caldav::Discovery& d, bool chosenAlone) {
    const int n = int(d.calendars.size());
    if (d.startIsCalendar) return kConnected;
    if (n == 0)
        return d.startIsTaskList
                   ? QStringLiteral(
                         "接続できましたが、このカレンダーは ToDo 用で予定を入れられず、"
                         "予定を入れられるカレンダーもサーバーにありません。")
                   : QStringLiteral(
                         "接続できましたが、予定を入れられるカレンダーがサーバーにありません。");
    QString head = kConnected;
    if (d.startMissing)
        head = QStringLiteral("このアドレスにはカレンダーが見つかりません。");
    else if (d.startIsTaskList)
        head = QStringLiteral("このカレンダーは ToDo 用で、予定を入れられません。");
    if (chosenAlone)
        return head + QStringLiteral("カレンダー「%1」を選びました。").arg(d.calendars[0].name);
    return head +
           QStringLiteral("カレンダーが %1 件見つかりました。一覧から選んでください。").arg(n);
}

}  // namespace

SyncWindow::SyncWindow(Session& session, platform::Platform& p, QWidget* owner)
    : QWidget(owner, Qt::Dialog), session_(session), p_(p) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("同期の設定"));
    build();
    const settings::SyncSettings s = settings::fromSettings(session_.settings);
    addressEdit->setText(s.url);
    userEdit->setText(s.user);
    automaticCheck->setChecked(s.automatic);
    fillColorBoxes({});
    for (int c = 1; c <= 4; ++c) {
        QComboBox* box = colorCalendarBox[std::size_t(c)];
        const QString value = s.colors[std::size_t(c)].trimmed();
        int at = box->findData(value);
        if (at < 0) {
            box->addItem(value, value);
            at = box->count() - 1;
        }
        box->setCurrentIndex(at);
    }
    if (owner) move(owner->pos() + QPoint(px(600), px(600)));
}

SyncWindow::~SyncWindow() = default;

void SyncWindow::build() {
    setFixedSize(px(5760), px(6990));
    QFont f(kFontName);
    f.setPointSizeF(11.25);
    setFont(f);
    auto label = [&](const char* name, const QString& caption, const QRect& r) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(r);
        return l;
    };
    auto line = [&](const char* name, const QRect& r) {
        auto* t = new QLineEdit(this);
        t->setObjectName(QLatin1String(name));
        t->setGeometry(r);
        return t;
    };
    auto button = [&](const char* name, const QString& caption, const QRect& r) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(r);
        return b;
    };
    addressLabel = label("addressLabel", QStringLiteral("カレンダーのアドレス"),
                         twipRect(120, 120, 2160, 300));
    addressEdit = line("addressEdit", twipRect(2310, 90, 3330, 360));
    addressEdit->setPlaceholderText(QStringLiteral("サーバーのアドレスでも可"));
    userLabel = label("userLabel", QStringLiteral("ユーザー名"), twipRect(120, 570, 2160, 300));
    userEdit = line("userEdit", twipRect(2310, 540, 3330, 360));
    passwordLabel =
        label("passwordLabel", QStringLiteral("パスワード"), twipRect(120, 1020, 2160, 300));
    passwordEdit = line("passwordEdit", twipRect(2310, 990, 3330, 360));
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setPlaceholderText(QStringLiteral("変えないときは空のまま"));
    automaticCheck = new QCheckBox(QStringLiteral("自動更新のたびに同期する"), this);
    automaticCheck->setObjectName(QStringLiteral("automaticCheck"));
    automaticCheck->setGeometry(twipRect(2310, 1470, 3330, 330));
    checkButton =
        button("checkButton", QStringLiteral("接続を確認"), twipRect(2310, 1920, 1575, 420));
    checkingLabel = label("checkingLabel", QString(), twipRect(3960, 1920, 1680, 420));
    registerButton =
        button("registerButton", QStringLiteral("登録"), twipRect(2310, 2460, 1575, 420));
    closeButton = button("closeButton", QStringLiteral("閉じる"), twipRect(4065, 2460, 1575, 420));
    // Below the controls of the account, which stay where they were.
    calendarLabel =
        label("calendarLabel", QStringLiteral("カレンダー"), twipRect(120, 3000, 2160, 300));
    calendarList = new QListWidget(this);
    calendarList->setObjectName(QStringLiteral("calendarList"));
    calendarList->setGeometry(twipRect(2310, 2970, 3330, 1620));
    calendarList->setToolTip(
        QStringLiteral("「接続を確認」で見つかったカレンダー。選ぶとそのアドレスが入ります"));
    connect(calendarList, &QListWidget::currentRowChanged, this, &SyncWindow::chooseCalendar);
    // Below the list: each colour of the editor with the calendar its appointments go to.
    colorsLabel =
        label("colorsLabel", QStringLiteral("色ごとのカレンダー"), twipRect(120, 4740, 2160, 300));
    const settings::Settings& st = session_.settings;
    const QString colors[5] = {QString(), settings::colorOrDefault(st.appointmentColor[1], "1"),
                               settings::colorOrDefault(st.appointmentColor[2], "2"),
                               settings::colorOrDefault(st.appointmentColor[3], "3"),
                               settings::colorOrDefault(st.tableColor, "tc")};
    for (int c = 1; c <= 4; ++c) {
        const int top = 5100 + (c - 1) * 450;
        auto* sw = new QLabel(this);
        sw->setObjectName(QStringLiteral("colorSwatch%1").arg(c));
        sw->setGeometry(twipRect(420, top + 30, 300, 300));
        sw->setAutoFillBackground(true);
        sw->setFrameShape(QFrame::Box);
        QPalette pal = sw->palette();
        pal.setColor(QPalette::Window,
                     platform::qcolorOf(common::colorValueOf(colors[c]).value_or(0)));
        sw->setPalette(pal);
        sw->setToolTip(QStringLiteral("色 %1").arg(c));
        colorSwatch[std::size_t(c)] = sw;
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("colorCalendarBox%1").arg(c));
        box->setGeometry(twipRect(900, top, 4740, 360));
        box->setToolTip(
            QStringLiteral("この色の予定を入れるカレンダー（「接続を確認」で一覧が増えます）"));
        colorCalendarBox[std::size_t(c)] = box;
    }
    connect(checkButton, &QPushButton::clicked, this, &SyncWindow::checkConnection);
    connect(registerButton, &QPushButton::clicked, this, &SyncWindow::save);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

std::optional<settings::SyncSettings> SyncWindow::typedAccount() {
    const display_settings::TypedAccount typed = display_settings::typedAccount(
        addressEdit->text(), userEdit->text(), automaticCheck->isChecked());
    if (!typed.account) p_.dialogs.message(this, typed.refusal);
    return typed.account;
}

void SyncWindow::checkConnection() {
    if (check_.running()) return;
    const std::optional<settings::SyncSettings> typed = typedAccount();
    if (!typed) return;
    const settings::SyncSettings s = *typed;
    const QUrl address(s.url);
    const QString password = display_settings::passwordToCheck(
        passwordEdit->text(), s, settings::fromSettings(session_.settings),
        [](const QString& key) { return platform::readPassword(key).optional(); });
    if (password.isEmpty()) {
        p_.dialogs.message(this, kNoPassword);
        return;
    }
    const QString user = s.user;
    checkedAddress_ = s.url;

    checkButton->setEnabled(false);
    checkingLabel->setText(kChecking);
    setCursor(Qt::BusyCursor);
    check_.start([address, user,
                  password] { return interop::caldav::discoverCalendars(address, user, password); },
                 [this](const common::Result<interop::caldav::Discovery>& checked) {
                     connectionChecked(checked);
                 });
}

void SyncWindow::connectionChecked(const common::Result<interop::caldav::Discovery>& checked) {
    checkButton->setEnabled(true);
    checkingLabel->clear();
    unsetCursor();
    if (!checked) {
        p_.dialogs.message(this, checked.status().message());
        return;
    }
    const interop::caldav::Discovery& found = *checked;
    const QString typed = checkedAddress_;
    {
        const QSignalBlocker quiet(calendarList);
        calendarList->clear();
        const int icon = calendarList->fontMetrics().height();
        calendarList->setIconSize(QSize(icon, icon));
        for (const interop::caldav::FoundCalendar& c : found.calendars) {
            auto* item =
                new QListWidgetItem(platform::swatchIcon(calendarColor(c.color), icon), c.name);
            item->setData(Qt::UserRole, c.url.toString());
            item->setToolTip(c.url.toString());
            calendarList->addItem(item);
        }
    }
    fillColorBoxes(found.calendars);
    // The typed calendar, or the only one when the server's address was typed.
    int chosen = -1;
    for (int i = 0; i < int(found.calendars.size()); ++i)
        if (found.startIsCalendar &&
            settings::collectionAddress(found.calendars[size_t(i)].url.toString()) == typed)
            chosen = i;
    const bool alone = chosen < 0 && !found.startIsCalendar && found.calendars.size() == 1;
    if (alone) chosen = 0;
    if (chosen >= 0) calendarList->setCurrentRow(chosen);
    p_.dialogs.message(this, foundMessage(found, alone));
}

void SyncWindow::fillColorBoxes(const std::vector<interop::caldav::FoundCalendar>& found) {
    for (int c = 1; c <= 4; ++c) {
        QComboBox* box = colorCalendarBox[std::size_t(c)];
        const QString chosen = box->currentData().toString();
        const QString chosenText = box->currentText();
        box->clear();
        box->addItem(kAccountCalendar, QString());
        box->addItem(kNoCalendarCaption, settings::kNoCalendar);
        for (const interop::caldav::FoundCalendar& f : found) {
            const QString url = settings::collectionAddress(f.url.toString());
            box->addItem(f.name, url);
            box->setItemData(box->count() - 1, url, Qt::ToolTipRole);
        }
        int at = box->findData(chosen);
        if (at < 0) {
            box->addItem(chosenText, chosen);
            at = box->count() - 1;
        }
        box->setCurrentIndex(at);
    }
}

void SyncWindow::chooseCalendar(int row) {
    if (QListWidgetItem* item = calendarList->item(row))
        addressEdit->setText(item->data(Qt::UserRole).toString());
}

void SyncWindow::save() {
    // An empty address takes the account away; any other must be one the client can use.
    std::array<QString, 5> colors;
    for (int c = 1; c <= 4; ++c)
        colors[std::size_t(c)] = colorCalendarBox[std::size_t(c)]->currentData().toString();
    settings::SyncSettings s{QString(), userEdit->text(), automaticCheck->isChecked(), colors};
    if (!addressEdit->text().trimmed().isEmpty()) {
        const std::optional<settings::SyncSettings> typed = typedAccount();
        if (!typed) return;
        s = *typed;
        s.colors = colors;
    }
    if (!settings::writeSyncSettings(p_.programFolder, s).isOk()) {
        p_.dialogs.message(this, kNotSaved);
        return;
    }
    session_.settings.syncAddress = s.url;
    session_.settings.syncUser = s.user;
    session_.settings.syncOnRefresh = s.automatic ? QStringLiteral("1") : QStringLiteral("0");
    session_.settings.calendarOfColor = s.colors;

    const QString password = passwordEdit->text();
    passwordEdit->clear();
    if (!password.isEmpty()) {
        const common::Status kept = platform::writePassword(settings::keyringKey(s), password);
        if (!kept.isOk())
            p_.dialogs.message(this, QStringLiteral("%1パスワードは保存しませんでした。\n"
                                                    "同期のたびにパスワードを尋ねます。")
                                         .arg(kept.message()));
    }
    close();
}
