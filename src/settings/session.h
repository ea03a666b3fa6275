// The state of one run: one Session, owned by main() and handed to every window.
#pragma once

#include <memory>

#include "common/status.h"
#include "common/types.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "store/database.h"
#include "store/open_database.h"

struct Session {
    settings::Settings settings;
    ViewDate viewDate;
    std::unique_ptr<store::Database> db;  // empty while no database is open
    int refreshStamp = 0;                 // refreshSeconds is a field of the Settings
};

namespace settings {

// What a start came to: whether the database is open, and what the window that started it is
// to tell the user, in the order it happened: a param.ini that could not be read or made
// (loadSettings), an old file converted (a message), the database that did not open
// (store/messages.h).
struct [[nodiscard]] Started {
    bool opened = false;
    common::Notices notices;
    explicit operator bool() const { return opened; }
};

// A start, and the new start after the settings are registered: the settings read by loadSettings,
// the auto-refresh counted from now, and the database they name opened as the session's one
// connection. `opened`, a connection already open on that path (the settings window tried the
// file the user chose), is taken instead of opening the file again. When the database does not
// open, the connection that was open is kept. Shows nothing and raises nothing.
Started startSession(Session& session, platform::Platform& p,
                     std::unique_ptr<store::Database> opened = {});

// startSession in two halves, for a start that has other work to do while the file is read:
// beginSession reads the settings, counts the auto-refresh from now and begins opening the
// database (store::beginOpening); finishSession waits for it and ends as startSession does.
struct StartingSession {
    store::Opened opened;                       // the connection already at hand, if any
    std::optional<store::PendingOpen> opening;  // else the opening going on
    common::Notices notices;                    // what the start has to tell so far
};
StartingSession beginSession(Session& session, platform::Platform& p,
                             std::unique_ptr<store::Database> opened = {});
Started finishSession(Session& session, StartingSession starting);

}  // namespace settings
