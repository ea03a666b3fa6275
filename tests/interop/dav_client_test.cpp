// The CalDAV requests against a real Radicale: creating, replacing and removing events with
// their preconditions, the changes a sync-collection report lists, and the failures a user
// meets (a wrong password, a server that went away, an address that would expose the
// password).
#include "interop/dav_client.h"

#include <gtest/gtest.h>

#include "radicale_server.h"
#include "support/testutil.h"

namespace {

using interop::dav::Client;
using interop::dav::MultiStatus;
using testing_support::RadicaleServer;

// The UID and summary are pasted in without iCalendar escaping or folding, so callers pass short
// plain text. The start and end carry neither a zone nor a Z, which makes them floating times; the
// tests look only at ETags, addresses and the summary's bytes.
QByteArray event(const char* uid, const char* summary) {
    return QByteArray(
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//test//EN\r\n"
               "BEGIN:VEVENT\r\nUID:") +
           uid +
           "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240107T090000\r\n"
           "DTEND:20240107T100000\r\nSUMMARY:" +
           summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// An empty sync-token asks for every member, as a first synchronisation does. syncSince searches
// for the exact text <D:sync-token/>, so spelling that element another way here would leave its
// requests full listings.
const QByteArray kSyncAll =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:sync-collection xmlns:D=\"DAV:\" "
    "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:sync-token/><D:sync-level>1</D:sync-level>"
    "<D:prop><D:getetag/><C:calendar-data/></D:prop></D:sync-collection>";

// The replacement is made on a copy, so kSyncAll stays an initial request. The token is the
// server's own text going into XML, hence the escaping: a & in it becomes &amp;.
QByteArray syncSince(const QString& token) {
    QByteArray b = kSyncAll;
    return b.replace("<D:sync-token/>",
                     "<D:sync-token>" + token.toHtmlEscaped().toUtf8() + "</D:sync-token>");
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. After a failure the
// result may therefore be empty, and callers assert the item count before they index.
MultiStatus sync(Client& c, const QByteArray& body) {
    const auto r = c.report(c.collection(), body);
    EXPECT_EQ(r.status, 207) << r.body.toStdString();
    MultiStatus ms;
    EXPECT_TRUE(interop::dav::parseMultiStatus(r.body, ms)) << r.body.toStdString();
    return ms;
}

// One resource goes through its whole life, and each step uses the ETag or sync token an earlier
// step returned, so the order matters.
TEST(DavClientTest, PutReplaceDeleteWithPreconditionsAndTheChangesSyncReports) {
    RadicaleServer server;
    Client c(server.makeCalendar(), server.user(), server.password(), 10000);
    const QUrl a = c.resolve(QStringLiteral("a.ics"));

    // An empty ETag makes the put a creation only, which is why the same call repeated below gets
    // 412 instead of replacing the event.
    const auto created = c.put(a, event("a", "会議"), {});
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    ASSERT_FALSE(created.etag.isEmpty());
    // A second creation of the same resource is refused: it would overwrite another client's.
    EXPECT_EQ(c.put(a, event("a", "別"), {}).status, 412);

    // This token marks the moment after the creation and before the replacement and removal; the
    // last report counts from it.
    const MultiStatus first = sync(c, kSyncAll);
    ASSERT_EQ(first.items.size(), 1u);
    EXPECT_EQ(first.items[0].status, 200);
    EXPECT_EQ(first.items[0].etag, created.etag);
    EXPECT_TRUE(first.items[0].calendarData.contains("SUMMARY:会議"));
    EXPECT_EQ(c.resolve(first.items[0].href), a);
    ASSERT_FALSE(first.syncToken.isEmpty());

    // Replacing needs the ETag we last saw; a stale one is refused.
    EXPECT_EQ(c.put(a, event("a", "x"), "\"stale\"").status, 412);
    // created.etag is still current here, since both refused puts left the resource unchanged.
    const auto replaced = c.put(a, event("a", "会議（変更）"), created.etag);
    ASSERT_TRUE(replaced.ok()) << replaced.status;
    EXPECT_NE(replaced.etag, created.etag);

    // The replacement made created.etag stale, so removal is held to the same precondition as
    // replacing.
    EXPECT_EQ(c.remove(a, created.etag).status, 412);
    EXPECT_TRUE(c.remove(a, replaced.etag).ok());

    // Since the first token: the resource is reported removed.
    const MultiStatus since = sync(c, syncSince(first.syncToken));
    // The replacement and the removal since the token come back as one item showing the final
    // state, not as two changes.
    ASSERT_EQ(since.items.size(), 1u);
    EXPECT_EQ(since.items[0].status, 404);
    EXPECT_EQ(c.resolve(since.items[0].href), a);
    EXPECT_NE(since.syncToken, first.syncToken);
}

TEST(DavClientTest, FailuresSayWhatHappened) {
    RadicaleServer server;
    const QUrl cal = server.makeCalendar();

    Client wrong(cal, server.user(), QStringLiteral("not-the-password"), 10000);
    EXPECT_EQ(wrong.propfind(cal, 0, {}).status, 401);

    // The shorter timeout limits the wait while the server is down. The same client is used again
    // after the restart.
    Client c(cal, server.user(), server.password(), 2000);
    server.stop();
    const auto gone = c.propfind(cal, 0, {});
    // Status 0 means no HTTP answer came at all; the reason is then in error, not in a body.
    EXPECT_EQ(gone.status, 0);
    EXPECT_FALSE(gone.error.isEmpty());
    server.start();
    // The address was built before the stop, so this holds only if the restarted server has the
    // same port and still has the calendar.
    EXPECT_EQ(c.propfind(cal, 0, {}).status, 207);
}

TEST(DavClientTest, ThePasswordGoesOnlyOverEncryptionOrToThisMachine) {
    const struct {
        const char* url;
        bool safe;
    } cases[] = {
        {"https://cal.example/dav/", true}, {"http://127.0.0.1:5232/a/", true},
        {"http://localhost/a/", true},      {"http://[::1]:8080/a/", true},
        {"http://cal.example/dav/", false}, {"http://192.168.1.2/dav/", false},
        {"ftp://cal.example/", false},      {"file:///etc/passwd", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(interop::dav::safeToSendPassword(QUrl(QLatin1String(row.url))), row.safe)
            << row.url;
    // Refused before anything is sent.
    Client c(QUrl(QStringLiteral("http://cal.example/dav/")), QStringLiteral("u"),
             QStringLiteral("p"), 1000);
    const auto r = c.propfind(c.collection(), 0, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST(DavClientTest, MultiStatusParsing) {
    MultiStatus ms;
    // A value set beforehand shows whether a failed parse writes into its output, both for a wrong
    // root element and for XML cut off inside a tag.
    ms.syncToken = QStringLiteral("kept");
    EXPECT_FALSE(interop::dav::parseMultiStatus("<html>not dav</html>", ms));
    EXPECT_FALSE(interop::dav::parseMultiStatus("<D:multistatus xmlns:D=\"DAV:\"><D:resp", ms));
    EXPECT_EQ(ms.syncToken, QStringLiteral("kept"));  // left as it was

    // A property that failed (404 in its own propstat) does not hide the ones that came back.
    const QByteArray xml =
        "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/c/x.ics</d:href>"
        "<d:propstat><d:prop><d:getetag>\"1\"</d:getetag></d:prop>"
        "<d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
        "<d:propstat><d:prop><d:displayname/></d:prop>"
        "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>"
        "<d:response><d:href>/c/y.ics</d:href><d:status>HTTP/1.1 404 Not Found</d:status>"
        "</d:response><d:sync-token>t2</d:sync-token></d:multistatus>";
    // The prefix here is d where the requests use D: elements have to be matched by namespace, not
    // by prefix. The second response has its status directly under it, without a propstat, the
    // form a sync report uses for a removed resource.
    ASSERT_TRUE(interop::dav::parseMultiStatus(xml, ms));
    ASSERT_EQ(ms.items.size(), 2u);
    EXPECT_EQ(ms.items[0].href, QStringLiteral("/c/x.ics"));
    EXPECT_EQ(ms.items[0].status, 200);
    EXPECT_EQ(ms.items[0].etag, QByteArray("\"1\""));
    EXPECT_EQ(ms.items[1].status, 404);
    EXPECT_EQ(ms.syncToken, QStringLiteral("t2"));
}

}  // namespace
