// The web view of the schedule and the page it shows.
#include "platform/web_view.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <optional>

#include "common/date.h"
#include "holidays/holidays.h"

namespace platform {

namespace {
// Every day of the page on one time scale. Each day is a table of its own, which the engine
// would lay out by its text, giving the same hour a different width on every day; a fixed
// layout gives each of the 48 half-hour columns an equal share of the same width instead.
// The width row's WIDTH=10000 would make a fixed table that wide, so its cells lose it. The
// day headings take only the room they need, the grids the rest. On the screen a title longer
// than its cell ends in an ellipsis and shows whole as the cell's tooltip; paper has no
// tooltip, so there it wraps inside its cell. A link fills its cell, so the part of a title cut
// off can never take a click meant for the cell beside it. The cells clip rather than hide
// their overflow: the same edges, but no scroll box for each of the thousands of cells of a
// long period, which the engine would otherwise build at every load.
const char kTimeScaleSheet[] =
    "body>table{width:100%}"
    "body>table>tbody>tr>td:first-child{width:1%;white-space:nowrap}"
    "td>table{table-layout:fixed;width:100%}"
    "td>table td{width:auto;overflow:clip;white-space:nowrap}"
    "td>table a{display:block;overflow:clip;text-overflow:ellipsis}"
    "@media print{td>table td,td>table a{white-space:normal;overflow-wrap:anywhere;"
    "text-overflow:clip}}";

// Runs in the application's world, which the page cannot see and which runs with the page's
// own scripts off. The sheet is adopted before the first element is parsed, so no frame is
// ever drawn without it; the tooltips wait for the cells.
//
// While the page is parsed, its scroll bar stands from the first frame: otherwise the bar
// comes when the page grows taller than the view, narrows it, and the engine lays the whole
// time scale out again, which costs a long period about a tenth of its start. Once the page is
// whole the rule goes: a page taller than the view keeps its bar and nothing moves, a page
// shorter than the view ends without one, as before.
QString timeScaleScript() {
    return QStringLiteral(
               "(function(){var s=new CSSStyleSheet();s.replaceSync(%1);"
               "var bar=new CSSStyleSheet();bar.replaceSync('html{overflow-y:scroll}');"
               "document.adoptedStyleSheets=document.adoptedStyleSheets.concat([s,bar]);"
               "document.addEventListener('DOMContentLoaded',function(){"
               "document.adoptedStyleSheets=document.adoptedStyleSheets.filter("
               "function(x){return x!==bar;});"
               "var links=document.querySelectorAll('td a[href*=\"?ID=\"]');"
               "for(var i=0;i<links.length;++i){var c=links[i].closest('td');"
               "if(c)c.title=links[i].textContent;}});})();")
        .arg(QLatin1Char('"') + QLatin1String(kTimeScaleSheet) + QLatin1Char('"'));
}

// The weekday of each day heading in Japanese, （月） for the file's "(Mon)": the file keeps its
// own text, the screen, a print and a PDF show the reader's. The weekday is the last text of
// the heading's link.
const char kWeekdayScript[] =
    "(function(){var names={Sun:'日',Mon:'月',Tue:'火',Wed:'水',Thu:'木',Fri:'金',Sat:'土'};"
    "var links=document.querySelectorAll('a[href^=\"index.html?DATE=\"]');"
    "for(var i=0;i<links.length;++i){"
    "var w=document.createTreeWalker(links[i],NodeFilter.SHOW_TEXT),n,last=null;"
    "while((n=w.nextNode()))last=n;"
    "if(!last)continue;var m=/^\\((Sun|Mon|Tue|Wed|Thu|Fri|Sat)\\)$/.exec(last.data);"
    "if(m)last.data='（'+names[m[1]]+'）';}})();";

const QString kTodayScript = QStringLiteral("kromo-today");

// Marks today's heading cell and names the holidays of the page in their headings' tooltips,
// in the application's own world (the page's scripts are off and the file itself stays as it
// was written). The key is eight digits, checked before it is put into the source; the names
// come in as JSON.
QString todayScriptSource(const QString& key, const QByteArray& holidayNames) {
    return QStringLiteral(
               "(function () {"
               "  var names = %2;"
               "  document.querySelectorAll('a[href^=\"index.html?DATE=\"]').forEach("
               "    function (a) {"
               "      var name = names[a.getAttribute('href').slice(-8)];"
               "      var c = a.closest('td');"
               "      if (name && c) c.title = name;"
               "    });"
               "  var link = document.querySelector('a[href=\"index.html?DATE=%1\"]');"
               "  if (!link) return;"
               "  var cell = link.closest('td');"
               "  if (!cell) return;"
               "  cell.classList.add('kromo-today');"
               "  cell.title = cell.title ? '今日・' + cell.title : '今日';"
               "  cell.style.setProperty('outline', '3px solid #e8590c', 'important');"
               "  cell.style.setProperty('outline-offset', '-3px', 'important');"
               "  cell.style.setProperty('font-weight', 'bold', 'important');"
               "  var grid = cell.nextElementSibling;"
               "  if (grid) {"
               "    grid.style.setProperty('outline', '3px solid #e8590c', 'important');"
               "    grid.style.setProperty('outline-offset', '-3px', 'important');"
               "  }"
               "})();")
        .arg(key, QString::fromUtf8(holidayNames));
}

// The days the page's headings link to ("index.html?DATE=yyyymmdd"), each once, in the page's
// order. A plain search over the bytes: the page of ninety busy days is megabytes long, and is
// read at every load.
QStringList dayKeysOf(const QByteArray& page) {
    static const QByteArray kDayLink = "index.html?DATE=";
    QStringList keys;
    QSet<QString> seen;
    for (qsizetype at = page.indexOf(kDayLink); at >= 0;
         at = page.indexOf(kDayLink, at + kDayLink.size())) {
        const QByteArray key = page.mid(at + kDayLink.size(), 9);
        if (key.size() != 9 || key[8] != '"' ||
            !std::all_of(key.begin(), key.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const QString day = QString::fromLatin1(key.left(8));
        if (!seen.contains(day)) {
            seen.insert(day);
            keys << day;
        }
    }
    return keys;
}

// The holidays among `days`, as a JSON object from DateKey to name ("成人の日", "振替休日").
QByteArray holidayNamesOf(const QStringList& days) {
    QJsonObject names;
    for (const QString& key : days) {
        const std::optional<std::chrono::year_month_day> day = common::parseDateKey(key);
        if (!day) continue;
        const QString name = holidays::holidayName(*day);
        if (!name.isEmpty()) names.insert(key, name);
    }
    return QJsonDocument(names).toJson(QJsonDocument::Compact);
}

// A script of the application's own world (the page's scripts are off and cannot see it), on
// the top frame only.
QWebEngineScript applicationScript(const QString& name, QWebEngineScript::InjectionPoint point,
                                   const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(point);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    return script;
}

const QString kDayNotesScript = QStringLiteral("kromo-day-notes");

// Each day's words on a line of their own under its weekday, in the heading's own cell (once:
// the heading's link is parsed into two elements). The words go in as text, never as markup.
QString dayNotesScriptSource(const QString& notesJson) {
    return QStringLiteral(
               "(function () {"
               "  var notes = %1;"
               "  document.querySelectorAll('a[href^=\"index.html?DATE=\"]').forEach("
               "function (link) {"
               "    var words = notes[link.getAttribute('href').slice(16)];"
               "    var cell = link.closest('td');"
               "    if (!words || !cell || cell.querySelector('.kromo-day-note')) return;"
               "    var line = document.createElement('div');"
               "    line.className = 'kromo-day-note';"
               "    line.align = 'right';"
               "    line.textContent = words;"
               "    cell.appendChild(line);"
               "  });"
               "})();")
        .arg(notesJson);
}
}  // namespace

namespace {

// addDayNotes for the days `days` of the page.
QString addDayNotesOf(QWebEnginePage* page, const QStringList& days, const DayNote& note) {
    QWebEngineScriptCollection& scripts = page->scripts();
    for (const QWebEngineScript& old : scripts.find(kDayNotesScript)) scripts.remove(old);
    if (!note) return {};
    QJsonObject notes;
    QString listed;
    for (const QString& day : days) {
        const QString words = note(day);
        if (words.isEmpty()) continue;
        notes.insert(day, words);
        listed += day + QLatin1Char('=') + words + QLatin1Char('\n');
    }
    if (notes.isEmpty()) return {};
    scripts.insert(applicationScript(kDayNotesScript, QWebEngineScript::DocumentReady,
                                     dayNotesScriptSource(QString::fromUtf8(
                                         QJsonDocument(notes).toJson(QJsonDocument::Compact)))));
    return listed;
}

}  // namespace

QString addDayNotes(QWebEnginePage* page, const QByteArray& pageText, const DayNote& note) {
    return addDayNotesOf(page, dayKeysOf(pageText), note);
}

SafePage::SafePage(const QString& programFolder, QObject* parent)
    : QWebEnginePage(parent), programFolder_(programFolder) {
    lockDown(this);
    addTimeScale(this);
}

bool SafePage::isAllowed(const QUrl& url, const QString& programFolder) {
    if (!url.isLocalFile() || !url.host().isEmpty()) return false;
    const QFileInfo target(url.toLocalFile());
    const QString index = QDir(programFolder).absoluteFilePath(QStringLiteral("index.html"));
    return QDir::cleanPath(target.absoluteFilePath()) == QDir::cleanPath(index);
}

bool SafePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (!isMainFrame || !isAllowed(url, programFolder_)) return false;
    if (type == NavigationTypeLinkClicked) {
        // Routed from here, not from a load of the link's address: loading it would only
        // fetch the whole page again and put it back at its top. The routing may open a
        // window, so it runs after the engine has had its answer.
        QMetaObject::invokeMethod(
            this,
            [this, url] {
                if (clicked) clicked(url);
            },
            Qt::QueuedConnection);
        return false;
    }
    if (url != expected_) return false;
    expected_.clear();
    return true;
}

void lockDown(QWebEnginePage* page) {
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setDefaultTextEncoding(QStringLiteral("UTF-8"));
    // The page names no font; the Japanese Gothic the windows use reads better than
    // Chromium's default serif face.
    s->setFontFamily(QWebEngineSettings::StandardFont, QStringLiteral("IPAPGothic"));
    s->setFontFamily(QWebEngineSettings::SansSerifFont, QStringLiteral("IPAPGothic"));
}

void addTimeScale(QWebEnginePage* page) {
    page->scripts().insert(applicationScript(
        QStringLiteral("kromo-time-scale"), QWebEngineScript::DocumentCreation, timeScaleScript()));
    page->scripts().insert(applicationScript(QStringLiteral("kromo-weekdays"),
                                             QWebEngineScript::DocumentReady,
                                             QString::fromUtf8(kWeekdayScript)));
}

const QUrl kBlank(QStringLiteral("about:blank"));

QtWebView::QtWebView(QWidget* parent, const QString& programFolder)
    : view_(new QWebEngineView(parent)), programFolder_(programFolder) {
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    // A refused navigation also ends in loadFinished, with ok false and the address still that
    // of the page shown: only a document that really loaded is complete.
    QObject::connect(view_, &QWebEngineView::loadFinished, view_, [this](bool ok) {
        if (!ok || !showsPage()) return;
        rendererGone_ = false;
        if (documentComplete) documentComplete(view_->url().toString());
    });
}

SafePage* QtWebView::page() {
    if (page_) return page_;
    page_ = new SafePage(programFolder_, view_);
    view_->setPage(page_);
    page_->clicked = [this](const QUrl& url) {
        if (linkClicked) linkClicked(url.toString());
    };
    // A renderer that died answers no script: the page waiting for it loads all the same, and
    // so does every later one, until a page has loaded in a new renderer.
    QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, view_, [this] {
        rendererGone_ = true;
        if (!waiting_.isEmpty()) load(waiting_);
    });
    return page_;
}

QWebEngineView* QtWebView::view() {
    page();
    return view_;
}

bool QtWebView::showsPage() const {
    // Without a page the view would make a page of its own to answer.
    return page_ && !view_->url().isEmpty() && view_->url() != kBlank;
}

void QtWebView::warmUp() {
    if (page_) return;
    // The blank document starts a renderer, which the first page of the program then takes
    // over: starting one is much of the wait for that page.
    page()->expect(kBlank);
    view_->setUrl(kBlank);
}

QWidget* QtWebView::widget() {
    return view_;
}

void QtWebView::navigate(const QString& localPath, Scroll scroll) {
    const QUrl url = QUrl::fromLocalFile(localPath);
    // A refresh that wrote the same page again leaves the one shown alone: loading it anew
    // would blank the view for a moment and gain nothing.
    QByteArray digest, text;
    {
        QFile file(localPath);
        if (file.open(QIODevice::ReadOnly)) {
            text = file.readAll();
            digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
        }
    }
    const QString day = today ? today() : QString();
    // The notes go in before the page loads; a page whose words changed (the choice was made
    // or cleared) is loaded again although its file is the same.
    const QStringList days = dayKeysOf(text);
    const QString notes = addDayNotesOf(page(), days, dayNote);
    if (scroll == Scroll::Keep && !rendererGone_ && !digest.isEmpty() && digest == shownDigest_ &&
        url == view_->url() && waiting_.isEmpty() && day == shownDay_ && notes == shownNotes_)
        return;
    shownDigest_ = digest;
    shownDay_ = day;
    shownNotes_ = notes;
    holidayNames_ = holidayNamesOf(days);
    if (scroll == Scroll::Keep || !showsPage() || rendererGone_) {
        load(url);
        return;
    }
    // The engine puts a page loaded again at the same address where the old one was scrolled
    // to, so the old one goes to its top first. The page's own scripts are off; the
    // application's world still runs. A later call replaces a page still waiting; a page torn
    // down meanwhile answers with nothing.
    waiting_ = url;
    page()->runJavaScript(QStringLiteral("window.scrollTo(0, 0); true"),
                          QWebEngineScript::ApplicationWorld, [this](const QVariant& done) {
                              if (done.isValid() && !waiting_.isEmpty()) load(waiting_);
                          });
}

void QtWebView::markToday() {
    // Links and pictures are not dragged: a drag would carry (and show) the file:// address of
    // index.html with its query. The listener stops every drag from the document's creation;
    // marking the thousands of links and pictures of a long period one by one waits until the
    // page has loaded, so that it does not hold the page back.
    if (page()->scripts().find(QStringLiteral("kromo-nodrag")).isEmpty()) {
        page_->scripts().insert(applicationScript(
            QStringLiteral("kromo-nodrag"), QWebEngineScript::DocumentCreation,
            QStringLiteral("document.addEventListener('dragstart', function (e) { "
                           "e.preventDefault(); }, true);")));
        page_->scripts().insert(applicationScript(
            QStringLiteral("kromo-undraggable"), QWebEngineScript::Deferred,
            QStringLiteral("document.querySelectorAll('a, img').forEach(function (e) {"
                           "  e.setAttribute('draggable', 'false'); });")));
    }
    QWebEngineScriptCollection& scripts = page_->scripts();
    for (const QWebEngineScript& old : scripts.find(kTodayScript)) scripts.remove(old);
    QString key = today ? today() : QString();
    // A key that is not eight digits marks no day; the holidays are named all the same.
    if (key.size() != 8 || !std::all_of(key.begin(), key.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        key.clear();
    scripts.insert(applicationScript(kTodayScript, QWebEngineScript::DocumentReady,
                                     todayScriptSource(key, holidayNames_)));
}

void QtWebView::load(QUrl url) {
    waiting_.clear();
    // Read at each load: a view left open over midnight marks the new day at its next page.
    markToday();
    page()->expect(url);
    view_->setUrl(url);
}

}  // namespace platform
