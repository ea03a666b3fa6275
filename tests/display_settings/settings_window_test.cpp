// Tests of the display settings window over a real SettingsWindow: loading, the two dialogs,
// registering into param.ini, the close box, and the main window taken back into use.
#include "display_settings/settings_window.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QWindow>
#include <functional>

#include "common/twips.h"
#include "store/calendar.h"
#include "store/messages.h"
#include "support/fakes.h"
#include "support/testutil.h"

// Readable failure output: file bytes as text, not as arrays of characters.
void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"'
        << QString::fromUtf8(b)
               .replace(QStringLiteral("\r\n"), QStringLiteral("\\r\\n|"))
               .toStdString()
        << '"';
}

using testing_support::crlf;
using testing_support::Env;
using testing_support::FakeWebView;

namespace {

// The message expected when the chosen path leads to no file; a file that exists but is no
// database of the program gets another one.
const QString kNoDatabase =
    QStringLiteral("data.mdbが指定フォルダにありません。設定してください。");

// param.ini as createSettingsFile writes it from the defaults of the key table, with the lines
// loadSettings appends for "[sort]".
QStringList defaultIni(const QString& path) {
    // Two lists, because the two kinds are laid out differently: a first-start entry is key,
    // value, blank, an appended one blank, key, value. With the extra blank put between them at
    // the end, three blank lines precede "[sort]".
    QStringList l, appended;
    for (const settings::Key& k : settings::kKeys) {
        // A key without a default in the table takes the given path. Keys whose kind matches
        // neither branch below are left out, and so the holiday tests add "[hol]" themselves.
        const QString value = k.defaultValue ? QLatin1String(k.defaultValue) : path;
        if (k.written == settings::Written::FirstStart)
            l << settings::keyLine(k) << value << QString();
        else if (k.written == settings::Written::Appended)
            appended << QString() << settings::keyLine(k) << value;
    }
    return l << QString() << appended;
}

// The value line after `key` replaced by `value` (every occurrence).
QStringList replaced(QStringList lines, const QString& key, const QString& value) {
    // The bound leaves out a key on the last line, which has no value to replace. Advancing i past
    // the value keeps a value that reads like the key from being taken for one. A key that is
    // absent leaves the list as it was.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == key) lines[++i] = value;
    return lines;
}

// The Settings as loadSettings loads them from defaultIni(path).
settings::Settings defaultSettings(const QString& path) {
    settings::Settings s = settings::defaultSettings(QString());
    s.databasePath = path;
    return s;
}

// Closing only posts the window's deletion, and no event loop runs here to carry it out. Tests
// call this before checking that the window is gone or opening another one.
void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Common ground of the tests: setUpDefaults() makes database, file and loaded settings agree,
// open() shows the window, the helpers read and click its controls by object name, and the fake
// dialogs supply the answers queued beforehand. Dialogs are answered within the click, so an
// answer has to be queued before it. The members are declared so that the window's surroundings
// outlive it: the destructor deletes the form first.
class SettingsWindowTest : public ::testing::Test {
  public:
    // The main window gets a position other than the origin, so that the offset of the settings
    // window from it can be measured.
    SettingsWindowTest() : view(&mainWindow) {
        env.platform.webView = &view;
        mainWindow.move(200, 100);
    }
    ~SettingsWindowTest() override {
        delete form;
        runDeferredDeletes();
    }

    // A database at the program folder's data.mdb, param.ini and the Settings at defaults.
    void setUpDefaults() {
        dbPath = env.file(QStringLiteral("data.mdb"));
        // Tests call this once per round. An existing database is kept with its rows, so a test
        // that adds rows in a loop has to remove them itself.
        if (!QFile::exists(dbPath)) env.makeDatabase();
        env.openDatabase(dbPath);
        // The file and the loaded settings are filled separately; nothing here loads the one into
        // the other, so a test that alters one usually has to alter the other as well.
        env.writeIni(defaultIni(dbPath));
        env.m.settings = defaultSettings(dbPath);
    }

    // Shows the window as the main window's button does: the main window is disabled after it.
    SettingsWindow* open() {
        // The earlier window must be gone by now: only the pointer is replaced, and a window still
        // open would be left without an owner.
        form = new SettingsWindow(env.m, env.platform, &mainWindow);
        form->show();
        mainWindow.setEnabled(false);
        return form;
    }

    template <typename T>
    T* child(const QString& name) const {
        return testing_support::control<T>(form.data(), name);
    }
    // The number carries blue in its high byte and red in its low one: 16767411 is hexadecimal
    // FFD9B3, blue FF, green D9, red B3.
    int swatch(int i) const {
        return child<Shape>(QStringLiteral("colorSwatches(%1)").arg(i))->colorValue();
    }
    // The same colour as text with red first, the form param.ini stores: "B3D9FF" for the number
    // 16767411. The label is hidden, but its text can still be read.
    QString hex(int i) const {
        return child<QLabel>(QStringLiteral("colorLabels(%1)").arg(i))->text();
    }
    // The next entry of env.dialogs.colors answers the dialog this opens, so it has to be set
    // first.
    void clickColor(int i) {
        child<QPushButton>(QStringLiteral("colorButtons(%1)").arg(i))->click();
    }
    // Writing, reloading and closing are over when this returns; the closed window itself exists
    // until runDeferredDeletes().
    void clickRegister() { child<QPushButton>(QStringLiteral("registerButton"))->click(); }

    Env env;
    QWidget mainWindow;
    FakeWebView view;
    // Becomes null when the window is destroyed, by whatever route. That is how the tests tell a
    // window that is gone from one that stayed open.
    QPointer<SettingsWindow> form;
    QString dbPath;
};

// --- Building and loading ---------------------------------------------------------------

TEST_F(SettingsWindowTest, IsATopLevelWindowBesideTheMainWindow) {
    setUpDefaults();
    open();
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(form->parent(), nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("表示設定"));
    EXPECT_EQ(form->pos(), QPoint(200 + 66, 100 + 66));
    EXPECT_EQ(form->size(), QSize(441, 389));  // 4335 twips and the strips of 通知 (600), the
                                               // holidays (450) and 六曜 and 和暦 (450)
    EXPECT_TRUE(form->testAttribute(Qt::WA_DeleteOnClose));
    // Disabling the main window must not disable this one.
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("registerButton"))->isEnabled());

    // Beside a shown main window it stays above it without being its child.
    delete form;
    mainWindow.show();
    open();
    ASSERT_TRUE(form->windowHandle());
    EXPECT_EQ(form->windowHandle()->transientParent(), mainWindow.windowHandle());
    EXPECT_EQ(form->parent(), nullptr);
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(SettingsWindowTest, ControlsCarryTheirCaptions) {
    setUpDefaults();
    open();
    struct Row {
        const char* name;
        const char* caption;
    };
    const Row labels[] = {
        {"headingLabels(0)", "画面設定"},     {"headingLabels(1)", "予定背景色"},
        {"headingLabels(2)", "表示期間"},     {"headingLabels(3)", "data.mdbパス"},
        {"headingLabels(4)", "タイマー指定"}, {"periodLabels(0)", "７日間"},
        {"periodLabels(1)", "１５日間"},      {"periodLabels(2)", "３０日間"},
        {"periodLabels(3)", "６０日間"},      {"periodLabels(4)", "９０日間"},
    };
    for (const Row& r : labels) {
        QLabel* l = child<QLabel>(QString::fromUtf8(r.name));
        // Stops at a control that was not found, before the lines below use the pointer.
        ASSERT_TRUE(l) << r.name;
        EXPECT_EQ(l->text(), QString::fromUtf8(r.caption)) << r.name;
        EXPECT_TRUE(l->isVisible()) << r.name;
    }
    const Row buttons[] = {
        {"colorButtons(0)", "全体背景"},
        {"colorButtons(1)", "スケジュール背景"},
        {"colorButtons(2)", "スケジュール枠"},
        {"colorButtons(3)", "タイムテーブル背景"},
        {"colorButtons(4)", "日曜・祝祭日"},
        {"colorButtons(5)", "土曜"},
        {"colorButtons(6)", "予定背景色１"},
        {"colorButtons(7)", "予定背景色２"},
        {"colorButtons(8)", "予定背景色３"},
        {"pathButton", "＞"},
        {"registerButton", "登録"},
    };
    for (const Row& r : buttons) {
        // The common base class lets one table hold every button, whatever its concrete type.
        QAbstractButton* b = child<QAbstractButton>(QString::fromUtf8(r.name));
        ASSERT_TRUE(b) << r.name;
        EXPECT_EQ(b->text(), QString::fromUtf8(r.caption)) << r.name;
    }
    EXPECT_EQ(child<QCheckBox>(QStringLiteral("colorSortCheck"))->text(),
              QStringLiteral("背景色ソート"));
    // The options carry no text of their own; their captions are the separate period labels
    // checked above.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(
            child<QRadioButton>(QStringLiteral("periodOptions(%1)").arg(i))->text().isEmpty());

    // The colour values are held out of sight; the path is shown on grey, not editable.
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(child<QLabel>(QStringLiteral("colorLabels(%1)").arg(i))->isVisible()) << i;
    QLabel* path = child<QLabel>(QStringLiteral("pathLabel"));
    EXPECT_TRUE(path->autoFillBackground());
    EXPECT_EQ(path->palette().color(QPalette::Window), QColor(224, 224, 224));
    EXPECT_EQ(path->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(path->width(), 393);  // 5895 twips
    EXPECT_DOUBLE_EQ(path->font().pointSizeF(), 12);
    EXPECT_DOUBLE_EQ(child<QComboBox>(QStringLiteral("refreshBox"))->font().pointSizeF(), 12);
    EXPECT_DOUBLE_EQ(child<QLabel>(QStringLiteral("headingLabels(0)"))->font().pointSizeF(), 11.25);
    EXPECT_EQ(child<QLabel>(QStringLiteral("headingLabels(0)"))->font().family(),
              QStringLiteral("ＭＳ Ｐゴシック"));
    // The separators are found by the start of their object names, so it is enough that one
    // exists.
    EXPECT_FALSE(
        form->findChildren<QFrame*>(QRegularExpression(QStringLiteral("^separators"))).isEmpty());
}

TEST_F(SettingsWindowTest, ComboOffersTheEightIntervalsForSelectionOnly) {
    setUpDefaults();
    open();
    QComboBox* c = child<QComboBox>(QStringLiteral("refreshBox"));
    EXPECT_FALSE(c->isEditable());
    // The order is part of the file format, because the index is what "[tim]" stores: "4" means
    // １０分 and "7" means ６０分.
    const QStringList items{"なし", "１分", "３分", "５分", "１０分", "３０分", "４５分", "６０分"};
    ASSERT_EQ(c->count(), items.size());
    for (int i = 0; i < c->count(); ++i) EXPECT_EQ(c->itemText(i), items[i]) << i;
}

TEST_F(SettingsWindowTest, DefaultColorsShowInTheirSwatches) {
    setUpDefaults();
    open();
    // Each row gives one colour in both notations, which run in opposite byte order. Index 4 has
    // 9211135, hexadecimal 8C8CFF, and the text "FF8C8C"; index 5 has the mirrored pair, so a swap
    // of red and blue would show.
    struct Row {
        int index;
        int colorValue;
        const char* colorHex;
    };
    // Index 3 is the hour row (tm), index 4 the Sunday heading (rd): not in the file's order.
    const Row rows[] = {{0, 16767411, "B3D9FF"}, {1, 15198157, "CDE7E7"}, {2, 8421376, "008080"},
                        {3, 16770815, "FFE6FF"}, {4, 9211135, "FF8C8C"},  {5, 16747660, "8C8CFF"},
                        {6, 9680639, "FFB693"},  {7, 13342719, "FF97CB"}, {8, 10354687, "FFFF9D"}};
    for (const Row& r : rows) {
        EXPECT_EQ(swatch(r.index), r.colorValue) << r.index;
        EXPECT_EQ(hex(r.index), QLatin1String(r.colorHex)) << r.index;
    }
    EXPECT_EQ(child<QLabel>(QStringLiteral("pathLabel"))->text(), dbPath);
}

TEST_F(SettingsWindowTest, LoadsPeriodIntervalAndOrdering) {
    struct Row {
        const char* name;
        const char* disp;
        const char* tim;
        const char* sort;
        int option;
        const char* item;
        bool checked;
    };
    const Row rows[] = {
        {"the defaults", "0", "0", "0", 0, "なし", false},
        {"30 days, 10 minutes, by colour", "2", "4", "1", 2, "１０分", true},
        {"90 days, 60 minutes", "4", "7", "0", 4, "６０分", false},
        {"period past the last option", "5", "8", "2", 0, "なし", false},
        {"negative", "-1", "-1", "-1", 0, "なし", false},
        {"not numbers", "x", "abc", "yes", 0, "なし", false},
        {"keys missing from the file", "", "", "", 0, "なし", false},
        {"sort with a leading zero", "1", "1", "01", 1, "１分", false},
    };
    for (const Row& r : rows) {
        setUpDefaults();
        env.m.settings.displayPeriod = QString::fromUtf8(r.disp);
        env.m.settings.refreshInterval = QString::fromUtf8(r.tim);
        env.m.settings.sortByColor = QString::fromUtf8(r.sort);
        delete form;
        open();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(child<QRadioButton>(QStringLiteral("periodOptions(%1)").arg(i))->isChecked(),
                      i == r.option)
                << r.name << " option " << i;
        EXPECT_EQ(child<QComboBox>(QStringLiteral("refreshBox"))->currentText(),
                  QString::fromUtf8(r.item))
            << r.name;
        EXPECT_EQ(child<QCheckBox>(QStringLiteral("colorSortCheck"))->isChecked(), r.checked)
            << r.name;
    }
}

TEST_F(SettingsWindowTest, ColorThatIsNoColorHexShowsBlackAndIsKept) {
    struct Row {
        const char* value;
        int colorValue;
    };
    const Row rows[] = {{"", 0},        {"GGGGGG", 0},        {"12345", 0},
                        {"1234567", 0}, {"b3d9ff", 16767411}, {" 3D9FF", 0},
                        {"+3D9FF", 0}};
    for (const Row& r : rows) {
        setUpDefaults();
        env.m.settings.holidayColor = QString::fromUtf8(r.value);
        delete form;
        open();
        EXPECT_EQ(swatch(4), r.colorValue) << r.value;
        EXPECT_EQ(hex(4), QString::fromUtf8(r.value)) << r.value;
    }
}

// --- The colour dialog ------------------------------------------------------------------

TEST_F(SettingsWindowTest, ChosenColorGoesToSwatchAndLabel) {
    struct Row {
        const char* name;
        int colorValue;
        const char* colorHex;
    };
    // 255 fills the low byte and is therefore red. The last row shows both the reversal and the
    // padding: 0x0A0B0C has red 0C, green 0B and blue 0A, each written with two digits.
    const Row rows[] = {{"pure red", 255, "FF0000"},     {"pure blue", 16711680, "0000FF"},
                        {"pure green", 65280, "00FF00"}, {"black", 0, "000000"},
                        {"white", 16777215, "FFFFFF"},   {"small components", 0x0A0B0C, "0C0B0A"}};
    for (const Row& r : rows) {
        setUpDefaults();
        delete form;
        open();
        env.dialogs.colors = {r.colorValue};
        clickColor(7);
        EXPECT_EQ(swatch(7), r.colorValue) << r.name;
        EXPECT_EQ(hex(7), QLatin1String(r.colorHex)) << r.name;
        // The neighbours keep theirs.
        EXPECT_EQ(hex(6), QStringLiteral("FFB693")) << r.name;
        EXPECT_EQ(hex(8), QStringLiteral("FFFF9D")) << r.name;
    }
}

TEST_F(SettingsWindowTest, CancelledDialogLeavesTheEntryAsItWas) {
    setUpDefaults();
    open();
    // An empty optional stands for a dialog that was cancelled.
    env.dialogs.colors = {std::nullopt};
    clickColor(0);
    EXPECT_EQ(swatch(0), 16767411);
    EXPECT_EQ(hex(0), QStringLiteral("B3D9FF"));

    // After a colour was chosen for another entry, a cancel still changes nothing.
    env.dialogs.colors = {255, std::nullopt};
    // The queue is used up in order: this click takes 255, the next one the cancel.
    clickColor(1);
    clickColor(5);
    EXPECT_EQ(hex(1), QStringLiteral("FF0000"));
    EXPECT_EQ(swatch(5), 16747660);
    EXPECT_EQ(hex(5), QStringLiteral("8C8CFF"));
}

TEST_F(SettingsWindowTest, DialogStartsFromTheEntrysOwnColor) {
    setUpDefaults();
    open();
    // Read before any click, because the choices below change three of the squares.
    std::vector<int> shown;
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8}) shown.push_back(swatch(i));
    // In order of the clicks: entry 0 is cancelled, entry 1 gets 255, entry 2 is cancelled,
    // entries 3 and 4 get new colours.
    env.dialogs.colors = {std::nullopt, 255, std::nullopt, 16711680, 65280};
    for (int i : {0, 1, 2, 3, 4}) clickColor(i);
    // Each start value is recorded before its dialog is answered, so the list holds the original
    // colours even for entries that were changed.
    EXPECT_EQ(env.dialogs.colorInitials,
              (std::vector<int>{shown[0], shown[1], shown[2], shown[3], shown[4]}));
    // Chosen once, the entry's dialog starts from the new colour; a cancel keeps it.
    env.dialogs.colors = {std::nullopt};
    clickColor(1);
    EXPECT_EQ(env.dialogs.colorInitials.back(), 255);
    // Another entry starts from its own, not from the last one chosen.
    env.dialogs.colors = {std::nullopt};
    clickColor(8);
    EXPECT_EQ(env.dialogs.colorInitials.back(), shown[8]);
}

// --- The file dialog --------------------------------------------------------------------

TEST_F(SettingsWindowTest, FileDialogStartsAtThePathAndCancelKeepsIt) {
    setUpDefaults();
    open();
    QLabel* path = child<QLabel>(QStringLiteral("pathLabel"));
    // The first dialog is cancelled and the second one returns a path.
    env.dialogs.files = {std::nullopt, QStringLiteral("/elsewhere/data.mdb")};
    child<QPushButton>(QStringLiteral("pathButton"))->click();
    EXPECT_EQ(path->text(), dbPath);
    child<QPushButton>(QStringLiteral("pathButton"))->click();
    EXPECT_EQ(path->text(), QStringLiteral("/elsewhere/data.mdb"));
    // The second dialog starts at the old path too, because the cancel left the label alone; the
    // new path was chosen only afterwards.
    EXPECT_EQ(env.dialogs.fileStarts, (QStringList{dbPath, dbPath}));
    EXPECT_EQ(env.dialogs.fileFilters.value(0), QStringLiteral("ＭＤＢファイル(*.mdb)|*.mdb"));
}

// --- Registering ------------------------------------------------------------------------

TEST_F(SettingsWindowTest, RegisteringUnchangedWritesBackTheLoadedValues) {
    // The file's own values as stored: a short one that was padded on loading, a lower-case
    // one and one that is no colour at all; all go back as the window shows them.
    dbPath = env.makeDatabase();
    env.openDatabase(dbPath);
    QStringList ini = defaultIni(dbPath);
    ini = replaced(ini, QStringLiteral("[tl]"), QStringLiteral("8080"));
    ini = replaced(ini, QStringLiteral("[bc]"), QStringLiteral("b3d9ff"));
    ini = replaced(ini, QStringLiteral("[3]"), QStringLiteral("ZZZZZZ"));
    ini = replaced(ini, QStringLiteral("[disp]"), QStringLiteral("2"));
    ini = replaced(ini, QStringLiteral("[sort]"), QStringLiteral("1"));
    env.writeIni(ini);
    env.m.settings = defaultSettings(dbPath);
    env.m.settings.borderColor = QStringLiteral("008080");
    env.m.settings.backgroundColor = QStringLiteral("b3d9ff");
    env.m.settings.appointmentColor[3] = QStringLiteral("ZZZZZZ");
    env.m.settings.displayPeriod = QStringLiteral("2");
    env.m.settings.sortByColor = QStringLiteral("1");

    open();
    clickRegister();
    EXPECT_EQ(env.read(QStringLiteral("param.ini")),
              crlf(replaced(ini, QStringLiteral("[tl]"), QStringLiteral("008080"))));
    EXPECT_FALSE(QFile::exists(env.file(QStringLiteral("dum.ini"))));
    // The page is rebuilt for the reloaded settings.
    EXPECT_TRUE(env.read(QStringLiteral("index.html")).contains("b3d9ff"));
    EXPECT_EQ(view.navigations.value(0), env.file(QStringLiteral("index.html")));
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join(u'\n').toStdString();
}

TEST_F(SettingsWindowTest, RegisteringStoresEveryChoiceUnderItsKey) {
    setUpDefaults();
    const QString otherDb = env.makeDatabase(QStringLiteral("other.mdb"));
    open();
    // A distinct colour per entry, so that any two keys swapped show.
    const int colors[9] = {0x000001, 0x000002, 0x000003, 0x000004, 0x000005,
                           0x000006, 0x000007, 0x000008, 0x000009};
    for (int i = 0; i < 9; ++i) {
        env.dialogs.colors = {colors[i]};
        clickColor(i);
    }
    env.dialogs.files = {otherDb};
    child<QPushButton>(QStringLiteral("pathButton"))->click();
    child<QRadioButton>(QStringLiteral("periodOptions(4)"))->click();
    child<QComboBox>(QStringLiteral("refreshBox"))->setCurrentIndex(7);
    child<QCheckBox>(QStringLiteral("colorSortCheck"))->setChecked(true);
    clickRegister();

    QStringList expected = defaultIni(dbPath);
    const char* const keysByIndex[9] = {"[bc]", "[tc]", "[tl]", "[tm]", "[rd]",
                                        "[bl]", "[1]",  "[2]",  "[3]"};
    for (int i = 0; i < 9; ++i)
        expected = replaced(expected, QLatin1String(keysByIndex[i]),
                            QStringLiteral("0%1").arg(colors[i]) + QStringLiteral("0000"));
    expected = replaced(expected, QStringLiteral("[path]"), otherDb);
    expected = replaced(expected, QStringLiteral("[disp]"), QStringLiteral("4"));
    expected = replaced(expected, QStringLiteral("[tim]"), QStringLiteral("7"));
    expected = replaced(expected, QStringLiteral("[sort]"), QStringLiteral("1"));
    EXPECT_EQ(env.read(QStringLiteral("param.ini")), crlf(expected));

    // The settings are reloaded and the page rebuilt from them at once.
    EXPECT_EQ(env.m.settings.hourRowColor, QStringLiteral("040000"));
    EXPECT_EQ(env.m.settings.appointmentColor[4], QStringLiteral("020000"));
    EXPECT_EQ(env.m.settings.displayPeriod, QStringLiteral("4"));
    EXPECT_EQ(env.m.settings.databasePath, otherDb);
    const QByteArray page = env.read(QStringLiteral("index.html"));
    EXPECT_TRUE(page.contains("BGCOLOR=#010000")) << page.left(200).toStdString();
    EXPECT_TRUE(page.contains("BORDERCOLOR=#030000")) << page.left(200).toStdString();
    EXPECT_EQ(view.navigations.size(), 1);
}

// How often a file is opened, by any process, from its construction on: the kernel's count,
// which no code of the program can leave out. The kernel merges an event into an identical one
// not yet read, so reads and closes are watched too: they stand between two openings.
class OpenCounter {
  public:
    // The watch needs the descriptor, and members are initialised in the order of their
    // declaration, so fd_ has to stay declared before wd_. IN_NONBLOCK makes a read on an empty
    // queue fail instead of waiting, which is what ends the loop in opens().
    explicit OpenCounter(const QString& path)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          wd_(inotify_add_watch(fd_, QFile::encodeName(path).constData(),
                                IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CLOSE)) {}
    // Closing the descriptor also removes the watch that belongs to it.
    ~OpenCounter() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    // Both calls return -1 on failure. Without this check a failed watch would look like a file
    // that nobody opened.
    bool watching() const { return fd_ >= 0 && wd_ >= 0; }
    // Empties the kernel's queue and adds to the total, so a second call returns all openings
    // since construction, not just the new ones.
    int opens() {
        // The bytes are read as inotify_event below, so the buffer needs that type's alignment.
        // One read returns whole events, as many as fit.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            // Events differ in length: each is the fixed header plus len bytes of name, and the
            // step to the next one has to count both.
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->mask & IN_OPEN) ++opens_;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return opens_;
    }

  private:
    int fd_;
    int wd_;
    int opens_ = 0;
};

// A registration opens the database it names once: the look at its first bytes, the check in
// kromo-dbcheck (a file this run has not closed yet), and the one connection the session keeps,
// also when that file was chosen with ＞ and tried first.
TEST_F(SettingsWindowTest, RegisteringOpensTheDatabaseOnce) {
    for (const bool chooseAnother : {false, true}) {
        SCOPED_TRACE(chooseAnother ? "another file chosen" : "the same file");
        setUpDefaults();
        const QString registered =
            chooseAnother ? env.makeDatabase(QStringLiteral("other.mdb")) : dbPath;
        // Starts after the database was made and opened, so those openings are not counted, and
        // before the window opens, so all of the window's are.
        OpenCounter counter(registered);
        ASSERT_TRUE(counter.watching());
        open();
        if (chooseAnother) {
            env.dialogs.files = {registered};
            child<QPushButton>(QStringLiteral("pathButton"))->click();
        }
        clickRegister();
        runDeferredDeletes();
        EXPECT_TRUE(env.dialogs.messages.isEmpty())
            << env.dialogs.messages.join(u'\n').toStdString();
        // Checked first because the next line dereferences the connection.
        ASSERT_NE(env.m.db, nullptr);
        EXPECT_EQ(env.m.db->path(), registered);
        EXPECT_EQ(counter.opens(), 3);
    }
}

TEST_F(SettingsWindowTest, RegisteringAddsNoMissingKey) {
    setUpDefaults();
    // An entry takes three lines, key, value and blank, and "[path]" is the first one, so dropping
    // three lines removes exactly that entry.
    QStringList ini = defaultIni(dbPath).mid(3);  // no "[path]" entry
    env.writeIni(ini);
    open();
    env.dialogs.files = {QStringLiteral("/elsewhere/data.mdb")};
    child<QPushButton>(QStringLiteral("pathButton"))->click();
    env.dialogs.colors = {255};
    clickColor(0);
    clickRegister();
    const QByteArray after = env.read(QStringLiteral("param.ini"));
    // The colour has its key and is replaced; the path has none, and the file keeps its lines
    // otherwise.
    EXPECT_EQ(after, crlf(replaced(ini, QStringLiteral("[bc]"), QStringLiteral("FF0000"))));
    EXPECT_FALSE(after.contains("[path]"));
}

// --- The holidays by law ------------------------------------------------------------------

TEST_F(SettingsWindowTest, HolidayChoiceStandsInFreeSpaceWithItsWholeCaption) {
    setUpDefaults();
    open();
    QCheckBox* box = child<QCheckBox>(QStringLiteral("lawHolidaysCheck"));
    EXPECT_EQ(box->text(), QStringLiteral("祝日を現行の祝日法で決める"));
    EXPECT_DOUBLE_EQ(box->font().pointSizeF(), 11.25);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(form->rect().contains(box->geometry()));
    // The size hint is the room the whole caption needs, so a box at least that large does not cut
    // it off.
    EXPECT_LE(box->sizeHint().width(), box->width());
    EXPECT_LE(box->sizeHint().height(), box->height());
    // Direct children only: a nested widget's geometry is relative to its own parent and could not
    // be compared with that of the box.
    for (QWidget* other : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden controls, such as the labels with the colour values, may overlap the box, since
        // nobody sees them.
        if (other == box || !other->isVisible()) continue;
        EXPECT_FALSE(box->geometry().intersects(other->geometry()))
            << other->objectName().toStdString();
    }
}

TEST_F(SettingsWindowTest, LoadsTheHolidayChoice) {
    setUpDefaults();
    const struct {
        const char* hol;
        bool checked;
    } cases[] = {{"1", true}, {"0", false}, {"", true}, {"2", true}, {" 1", true}};
    for (const auto& c : cases) {
        env.m.settings.holidaysByLaw = QLatin1String(c.hol);
        open();
        EXPECT_EQ(child<QCheckBox>(QStringLiteral("lawHolidaysCheck"))->isChecked(), c.checked)
            << c.hol;
        delete form;
    }
}

// --- 六曜 and 和暦 ---------------------------------------------------------------------------

TEST_F(SettingsWindowTest, KoyomiChoiceStandsBelowTheHolidaysWithItsWholeCaption) {
    setUpDefaults();
    open();
    QCheckBox* box = child<QCheckBox>(QStringLiteral("koyomiCheck"));
    EXPECT_EQ(box->text(), QStringLiteral("六曜と和暦を表示する"));
    EXPECT_DOUBLE_EQ(box->font().pointSizeF(), 11.25);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(form->rect().contains(box->geometry()));
    EXPECT_LE(box->sizeHint().width(), box->width());
    EXPECT_LE(box->sizeHint().height(), box->height());
    for (QWidget* other : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other == box || !other->isVisible()) continue;
        EXPECT_FALSE(box->geometry().intersects(other->geometry()))
            << other->objectName().toStdString();
    }
    // The strip is added below the others; the controls above it keep their places.
    const auto twipsOf = [](const QWidget* w) {
        return QRect(common::twips(w->x()), common::twips(w->y()), common::twips(w->width()),
                     common::twips(w->height()));
    };
    QCheckBox* holidays = child<QCheckBox>(QStringLiteral("lawHolidaysCheck"));
    EXPECT_EQ(twipsOf(holidays).topLeft(), QPoint(120, 4965));
    EXPECT_EQ(box->geometry(), holidays->geometry().translated(0, common::px(450)));
    EXPECT_EQ(twipsOf(child<QPushButton>(QStringLiteral("registerButton"))),
              QRect(4830, 3450, 1575, 555));
}

TEST_F(SettingsWindowTest, LoadsTheKoyomiChoice) {
    setUpDefaults();
    const struct {
        const char* koyomi;
        bool checked;
    } cases[] = {{"1", true}, {"0", false}, {"", false}, {"2", false}, {" 1", false}};
    for (const auto& c : cases) {
        env.m.settings.showKoyomi = QLatin1String(c.koyomi);
        open();
        EXPECT_EQ(child<QCheckBox>(QStringLiteral("koyomiCheck"))->isChecked(), c.checked)
            << c.koyomi;
        delete form;
    }
}

// Without the key the choice is off, and registering keeps the file a first start wrote; only
// checking the box adds the key, and clearing it afterwards writes "0" in its place.
TEST_F(SettingsWindowTest, KoyomiChoiceIsKeptOnlyOnceChosen) {
    setUpDefaults();
    const QStringList firstStart = defaultIni(dbPath);
    const auto registerChoice = [&](bool shown) {
        open();
        child<QCheckBox>(QStringLiteral("koyomiCheck"))->setChecked(shown);
        clickRegister();
        runDeferredDeletes();
    };
    open();
    EXPECT_FALSE(child<QCheckBox>(QStringLiteral("koyomiCheck"))->isChecked());
    delete form;
    registerChoice(false);
    EXPECT_EQ(env.read(QStringLiteral("param.ini")), crlf(firstStart));

    registerChoice(true);
    EXPECT_EQ(env.read(QStringLiteral("param.ini")),
              crlf(QStringList(firstStart)
                   << QString() << QStringLiteral("[koyomi]") << QStringLiteral("1")));
    EXPECT_EQ(env.m.settings.showKoyomi, QStringLiteral("1"));
    open();
    EXPECT_TRUE(child<QCheckBox>(QStringLiteral("koyomiCheck"))->isChecked());
    delete form;

    registerChoice(false);
    EXPECT_EQ(env.read(QStringLiteral("param.ini")),
              crlf(QStringList(firstStart)
                   << QString() << QStringLiteral("[koyomi]") << QStringLiteral("0")));
    EXPECT_EQ(env.m.settings.showKoyomi, QStringLiteral("0"));
}

struct SettingsWindowHolidaysTest : SettingsWindowTest {
    // Today is 10 May 2026; the user chose the fixed table ("[hol]" "0"), and the calendar
    // holds January 2026 to February 2027, built by it, and one appointment.
    void SetUp() override {
        setUpDefaults();
        env.writeIni(defaultIni(dbPath)
                     << QString() << QStringLiteral("[hol]") << QStringLiteral("0"));
        env.m.settings.holidaysByLaw = QStringLiteral("0");
        env.clock.date = QDate(2026, 5, 10);
        store::buildMonths(*env.m.db, 2026, 1, 14, store::HolidayRules::Table);
        testing_support::addAppointment(
            *env.m.db, {QStringLiteral("20260506"), QStringLiteral("0900"), QStringLiteral("1000"),
                        QStringLiteral("歯医者"), QString(), QStringLiteral("1")});
    }
    // Every row of 日付 in ID order, "ID key 曜日 色", read through the database now open.
    QStringList calendar() const {
        QStringList out;
        for (const store::Row& row : env.m.db->openRecordset(
                 QStringLiteral("SELECT ID,日付,曜日,色 FROM 日付 ORDER BY ID ;")))
            out << QStringList{row.text(0), row.text(1), row.text(2), row.text(3)}.join(u' ');
        return out;
    }
    QString color(const char* key) const {
        const auto row = env.m.db
                             ->openRecordset(QStringLiteral("SELECT 色 FROM 日付 WHERE 日付 = ? ;"),
                                             {QString::fromLatin1(key)})
                             .first();
        return row ? row->text(0) : QStringLiteral("missing");
    }
    QStringList beforeMay() const {
        QStringList out;
        for (const QString& row : calendar())
            if (row.section(u' ', 1, 1) < QLatin1String("20260501")) out << row;
        return out;
    }
    void registerChoice(bool law) {
        open();
        child<QCheckBox>(QStringLiteral("lawHolidaysCheck"))->setChecked(law);
        clickRegister();
        runDeferredDeletes();
    }
};

TEST_F(SettingsWindowHolidaysTest,
       RegisteringTheLawRebuildsFromTheCurrentMonthAndTheTableComesBack) {
    const QStringList earlier = beforeMay();
    const QStringList tableCalendar = calendar();
    const auto appointments = testing_support::storedRows(*env.m.db);

    registerChoice(true);
    EXPECT_EQ(
        env.read(QStringLiteral("param.ini")),
        crlf(defaultIni(dbPath) << QString() << QStringLiteral("[hol]") << QStringLiteral("1")));
    EXPECT_EQ(env.m.settings.holidaysByLaw, QStringLiteral("1"));
    ASSERT_NE(env.m.db, nullptr);
    EXPECT_EQ(beforeMay(), earlier);
    EXPECT_EQ(testing_support::storedRows(*env.m.db), appointments);
    EXPECT_EQ(color("20260506"), "Red");
    EXPECT_EQ(color("20260922"), "Red");
    EXPECT_EQ(color("20261223"), "None");
    EXPECT_EQ(color("20270223"), "Red");
    EXPECT_EQ(color("20270301"), "missing");
    EXPECT_EQ(calendar().size(), tableCalendar.size());
    EXPECT_EQ(view.navigations.size(), 1);
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join(u'|').toStdString();

    // Cleared again: "0" in place of "1", and the table's calendar from May on.
    registerChoice(false);
    EXPECT_EQ(
        env.read(QStringLiteral("param.ini")),
        crlf(defaultIni(dbPath) << QString() << QStringLiteral("[hol]") << QStringLiteral("0")));
    EXPECT_EQ(color("20260506"), "None");
    EXPECT_EQ(color("20261223"), "Red");
    EXPECT_EQ(beforeMay(), earlier);
    QStringList withoutIds, tableWithoutIds;
    for (const QString& row : calendar()) withoutIds << row.section(u' ', 1);
    for (const QString& row : tableCalendar) tableWithoutIds << row.section(u' ', 1);
    EXPECT_EQ(withoutIds, tableWithoutIds);
    EXPECT_EQ(view.navigations.size(), 2);
}

// Without the key the law holds: registering it keeps the file as a first start wrote it, and
// only clearing the box adds the key, at the end as the lines loadSettings appends are.
TEST_F(SettingsWindowHolidaysTest, WithoutTheKeyTheBoxIsCheckedAndOnlyClearingItAddsTheKey) {
    env.writeIni(defaultIni(dbPath));
    env.m.settings.holidaysByLaw.clear();
    store::rebuildFrom(*env.m.db, 2026, 5, store::HolidayRules::Law);
    const QStringList lawCalendar = calendar();
    open();
    EXPECT_TRUE(child<QCheckBox>(QStringLiteral("lawHolidaysCheck"))->isChecked());
    clickRegister();
    runDeferredDeletes();
    EXPECT_EQ(env.read(QStringLiteral("param.ini")), crlf(defaultIni(dbPath)));
    EXPECT_EQ(calendar(), lawCalendar);

    // A rebuild that fails leaves the law, now written as the key says it.
    // An index whose value cannot be computed for a new row of that day (abs() of the least
    // integer overflows) refuses the rebuild's insert; a trigger would have the file refused when
    // it is opened.
    env.m.db->execute(
        QStringLiteral("CREATE INDEX refuse ON 日付 (CASE WHEN 日付 = '20261215' AND ID > %1 "
                       "THEN abs(-9223372036854775808) END);")
            .arg(
                env.m.db->openRecordset(QStringLiteral("SELECT max(ID) FROM 日付 ;")).firstText()));
    registerChoice(false);
    EXPECT_EQ(env.m.settings.holidaysByLaw, QStringLiteral("1"));
    EXPECT_EQ(
        env.read(QStringLiteral("param.ini")),
        crlf(defaultIni(dbPath) << QString() << QStringLiteral("[hol]") << QStringLiteral("1")));
    EXPECT_EQ(calendar(), lawCalendar);
    env.m.db->execute(QStringLiteral("DROP INDEX refuse ;"));

    env.writeIni(defaultIni(dbPath));
    env.m.settings.holidaysByLaw.clear();
    registerChoice(false);
    EXPECT_EQ(
        env.read(QStringLiteral("param.ini")),
        crlf(defaultIni(dbPath) << QString() << QStringLiteral("[hol]") << QStringLiteral("0")));
    EXPECT_EQ(color("20261223"), "Red");
}

TEST_F(SettingsWindowHolidaysTest, RegisteringAnUnchangedChoiceLeavesTheCalendarAlone) {
    registerChoice(true);
    const QStringList lawCalendar = calendar();
    open();
    env.dialogs.colors = {255};
    clickColor(0);
    clickRegister();
    EXPECT_EQ(env.m.settings.backgroundColor, QStringLiteral("FF0000"));
    EXPECT_EQ(calendar(), lawCalendar);  // the same rows, IDs and all
}

TEST_F(SettingsWindowHolidaysTest, AFailedRebuildKeepsTheCalendarAndTheChoice) {
    // An index whose value cannot be computed for a new row of that day (abs() of the least
    // integer overflows) refuses the rebuild's insert; a trigger would have the file refused when
    // it is opened.
    env.m.db->execute(
        QStringLiteral("CREATE INDEX refuse ON 日付 (CASE WHEN 日付 = '20261215' AND ID > %1 "
                       "THEN abs(-9223372036854775808) END);")
            .arg(
                env.m.db->openRecordset(QStringLiteral("SELECT max(ID) FROM 日付 ;")).firstText()));
    const QStringList before = calendar();
    registerChoice(true);
    EXPECT_EQ(env.dialogs.messages,
              QStringList{QStringLiteral(
                  "祝日の設定をカレンダーに反映できませんでした。設定は元のままです。")});
    EXPECT_EQ(calendar(), before);
    EXPECT_EQ(env.m.settings.holidaysByLaw, QStringLiteral("0"));
    EXPECT_EQ(
        env.read(QStringLiteral("param.ini")),
        crlf(defaultIni(dbPath) << QString() << QStringLiteral("[hol]") << QStringLiteral("0")));
    // The page is rebuilt all the same, and registering again tries again.
    EXPECT_EQ(view.navigations.size(), 1);
    env.m.db->execute(QStringLiteral("DROP INDEX refuse ;"));
    registerChoice(true);
    EXPECT_EQ(color("20261223"), "None");
}

// A file chosen with ＞ that does not open is refused and never written: the next start would
// find no schedule. The other choices are registered and the page rebuilt from the old file.
TEST_F(SettingsWindowTest, APathThatDoesNotOpenIsRefusedAndTheOldOneKept) {
    const struct {
        const char* name;
        const char* file;
        QByteArray bytes;  // written to the file; none: no file
        QString message;
    } cases[] = {
        {"missing", "missing/data.mdb", {}, kNoDatabase},
        {"text file", "notes.txt", "買い物リスト\r\n牛乳\r\n", store::kNotOursMessage},
        {"empty file", "empty.mdb", "", store::kNotOursMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setUpDefaults();
        env.dialogs.messages.clear();
        view.navigations.clear();
        const QString chosen = env.file(QLatin1String(c.file));
        if (!c.bytes.isNull()) testing_support::writeAll(chosen, c.bytes);
        testing_support::addAppointment(*env.m.db,
                                        {"20240108", "0900", "1000", "残る予定", " ", "1"});
        open();
        env.dialogs.files = {chosen};
        child<QPushButton>(QStringLiteral("pathButton"))->click();
        env.dialogs.colors = {255};
        clickColor(0);
        clickRegister();
        runDeferredDeletes();

        EXPECT_EQ(env.dialogs.messages, QStringList{c.message});
        EXPECT_EQ(
            env.read(QStringLiteral("param.ini")),
            crlf(replaced(defaultIni(dbPath), QStringLiteral("[bc]"), QStringLiteral("FF0000"))));
        EXPECT_EQ(env.m.settings.databasePath, dbPath);
        ASSERT_NE(env.m.db, nullptr);
        EXPECT_EQ(testing_support::storedRows(*env.m.db).size(), 1u);
        EXPECT_EQ(view.navigations.size(), 1);
        EXPECT_TRUE(form.isNull());
        EXPECT_TRUE(mainWindow.isEnabled());
        if (!c.bytes.isNull()) {
            EXPECT_EQ(testing_support::readAll(chosen), c.bytes);
        }

        // Opened again, the window shows the path in use.
        open();
        EXPECT_EQ(child<QLabel>(QStringLiteral("pathLabel"))->text(), dbPath);
        delete form;
        env.m.db->execute(QStringLiteral("DELETE FROM スケジュール ;"));
    }
}

TEST_F(SettingsWindowTest, UnwritableSettingsFileKeepsTheWindowAndItsValues) {
    setUpDefaults();
    const QByteArray before = env.read(QStringLiteral("param.ini"));
    // A folder where the rewrite's temporary file must go makes the rewrite fail.
    ASSERT_TRUE(QDir(env.folder()).mkdir(QStringLiteral("dum.ini")));
    open();
    env.dialogs.colors = {255};
    clickColor(2);
    clickRegister();
    runDeferredDeletes();

    EXPECT_EQ(env.dialogs.messages, QStringList{QStringLiteral("設定を保存できませんでした。")});
    EXPECT_EQ(env.read(QStringLiteral("param.ini")), before);
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(hex(2), QStringLiteral("FF0000"));
    EXPECT_FALSE(mainWindow.isEnabled());
    EXPECT_EQ(env.m.settings.borderColor, QStringLiteral("008080"));
}

// --- Closing ----------------------------------------------------------------------------

TEST_F(SettingsWindowTest, CloseBoxDiscardsEveryChange) {
    setUpDefaults();
    const QByteArray page = "<p>old page\r\n";
    {
        QFile f(env.file(QStringLiteral("index.html")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(page);
    }
    const QByteArray ini = env.read(QStringLiteral("param.ini"));
    open();
    env.dialogs.colors = {255, 65280};
    clickColor(0);
    clickColor(3);
    env.dialogs.files = {QStringLiteral("/elsewhere/data.mdb")};
    child<QPushButton>(QStringLiteral("pathButton"))->click();
    child<QRadioButton>(QStringLiteral("periodOptions(3)"))->click();
    // The changes would be lost: closing asks first, and Yes discards them.
    env.dialogs.answers = {true};
    form->close();
    runDeferredDeletes();

    EXPECT_EQ(
        env.dialogs.questions,
        QStringList{QStringLiteral("変更した設定は登録されていません。閉じてよろしいですか。")});
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(env.read(QStringLiteral("param.ini")), ini);
    EXPECT_EQ(env.read(QStringLiteral("index.html")), page);
    EXPECT_TRUE(view.navigations.isEmpty());
    EXPECT_EQ(env.m.settings.backgroundColor, QStringLiteral("B3D9FF"));

    // Opened again, it shows the stored values, not the discarded ones.
    open();
    EXPECT_EQ(hex(0), QStringLiteral("B3D9FF"));
    EXPECT_TRUE(child<QRadioButton>(QStringLiteral("periodOptions(0)"))->isChecked());
}

TEST_F(SettingsWindowTest, MainWindowIsEnabledHoweverTheWindowEnds) {
    // The ending is a function that takes the fixture, so one table can hold a close, a click and
    // a plain delete.
    struct Row {
        const char* name;
        std::function<void(SettingsWindowTest&)> end;
    };
    const Row rows[] = {
        {"close box", [](SettingsWindowTest& t) { t.form->close(); }},
        {"登録", [](SettingsWindowTest& t) { t.clickRegister(); }},
        {"destroyed", [](SettingsWindowTest& t) { delete t.form; }},
    };
    for (const Row& r : rows) {
        setUpDefaults();
        open();
        ASSERT_FALSE(mainWindow.isEnabled()) << r.name;
        r.end(*this);
        // Before the pending deletions run: enabling may not wait for the window's destruction,
        // which comes later for the first two rows.
        EXPECT_TRUE(mainWindow.isEnabled()) << r.name << ": as soon as it closes";
        runDeferredDeletes();
        // The next round opens a new window, which requires that this one is really gone.
        EXPECT_TRUE(form.isNull()) << r.name;
        EXPECT_TRUE(mainWindow.isEnabled()) << r.name;
    }
}

}  // namespace
