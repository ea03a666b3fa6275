// What the two iCalendar buttons of the settings window do: choose a file, export or import,
// say what happened.
#pragma once

#include <QString>

#include "platform/platform.h"
#include "settings/session.h"

class QWidget;

namespace display_settings {

// The filter of both file dialogs.
QString icalFilter();

// Asks for a file to write (the dialog asks before replacing one) and writes every appointment
// of the open database into it, atomically; shows the count or the reason in a "メッセージ" box.
// A cancelled dialog does nothing.
void exportSchedule(Session& session, platform::Platform& p, QWidget* parent);

// Asks for an iCalendar file and reads it into the open database in one transaction; shows
// what was read, what was there already and what could not be read, over the rebuilt page.
// A file that cannot be read writes nothing and the box says why. A cancelled dialog does
// nothing.
void importSchedule(Session& session, platform::Platform& p, QWidget* parent);

// An iCalendar file opened from the desktop (the file manager, a mail program): asks whether
// to read `file` into the open database and, on Yes, reads it as importSchedule does. While
// `mainWindow` is disabled (the editor or the settings are open) it only says to close that
// window first, and reads nothing.
void offerImport(Session& session, platform::Platform& p, QWidget* mainWindow, const QString& file);

}  // namespace display_settings
