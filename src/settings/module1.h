// The program-wide state: one Module1 per run, owned by main() and handed to every window.
#pragma once

#include <functional>
#include <memory>

#include "common/types.h"
#include "settings/settings.h"
#include "store/database.h"

struct Module1 {
    settings::Settings settings;
    ViewDate viewDate;
    std::unique_ptr<store::Database> db;  // empty while no database is open
    int refreshStamp = 0;                 // refreshSeconds is a field of the Settings
    // Set by the main window: the interval of Timer1 in ms (0 stops it), and the hidden
    // marker Label4 that the page generator sets when the calendar lacks a day.
    std::function<void(int ms)> setTimer1Interval;
    std::function<void(const QString&)> setLabel4;
};

namespace settings {

// Loads param.ini into m.settings (creating it with filedata when missing), sets up the
// auto-refresh and opens the database at path. True when the database is open; false after
// showing what failed (store/messages.h): "data.mdbが指定フォルダにありません。設定してください。"
// for a missing file. Raises nothing: a param.ini that cannot be written or appended to is told
// or left for the next start.
bool pamset(Module1& m, platform::Platform& p);

}  // namespace settings
