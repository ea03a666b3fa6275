// Finding a user's calendars from any address of their CalDAV server and the login: the
// server's root, its /.well-known/caldav, the user's principal, a calendar home or one
// calendar, through current-user-principal and calendar-home-set to the collections that can
// hold events.
#pragma once

#include <QString>
#include <QUrl>
#include <vector>

#include "common/status.h"

namespace interop::caldav {

// One calendar collection that takes events.
struct FoundCalendar {
    QUrl url;       // the collection's address, ending in "/"
    QString name;   // its displayname, or the last segment of its path when it has none
    QString color;  // its calendar-color as the server wrote it; empty when it has none
};

// What a search for the calendars found.
struct Discovery {
    // The calendars that take events (a collection whose resourcetype holds calendar and whose
    // supported-calendar-component-set allows VEVENT), by name. Empty when the server has none.
    std::vector<FoundCalendar> calendars;
    // What the address the search began at turned out to be.
    bool startIsCalendar = false;  // a calendar that takes events (it is among `calendars`)
    bool startIsTaskList = false;  // a calendar that takes no events (to-dos only)
    bool startMissing = false;     // the server answered 404 for it
};

// Asks the server, in the calling thread, for the calendars of `user`. The password goes only
// where interop::dav::safeToSendPassword allows and only to the scheme, host and port of
// `start`: a redirect of /.well-known/caldav is followed only there, and an address of another
// server in an answer is not asked. Of the homes a principal names, the first few on that
// origin are asked (kHomesAsked); the whole walk ends by `deadlineMs`, each request by
// `timeoutMs`. Never raises: when no list can be made, the Status says why in Japanese (Usage
// for an address that cannot be asked, Unavailable for a server that failed or was not asked).
constexpr int kHomesAsked = 4;
common::Result<Discovery> discoverCalendars(const QUrl& start, const QString& user,
                                            const QString& password, int timeoutMs = 15000,
                                            int deadlineMs = 60000);

// What the address `url` is, from one PROPFIND of depth 0 (its redirects followed on its
// origin only): a calendar that takes events, a calendar of to-dos only, something else (a
// root, a principal, a home, a plain collection), or nothing (404). Fails as discoverCalendars
// does when the server cannot be asked (Unavailable, the reason in Japanese).
enum class AddressKind { Calendar, TaskList, Other, Missing };
common::Result<AddressKind> addressKind(const QUrl& url, const QString& user,
                                        const QString& password, int timeoutMs = 15000);

}  // namespace interop::caldav
