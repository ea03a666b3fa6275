// Moving the period shown, the auto-refresh, and turning followed links into editor requests.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "common/types.h"
#include "platform/platform.h"
#include "settings/session.h"
#include "view/page.h"

namespace view {

// Days of the period for a displayPeriod text ("0" to "4"); 7 for any other text.
int periodLength(const QString& period);

// The ViewDate n days after `from` (normalised), for the step buttons.
ViewDate stepped(ViewDate from, int n);

// The period to show after `day` was registered or deleted while the period of `length` days
// from `shown` was on the page: that same period when it holds `day`, so the user stays where
// they were looking; otherwise the period that begins on `day`, where the change can be seen.
// Both dates may be unnormalised (month 13, day 45).
ViewDate periodShowing(ViewDate shown, int length, ViewDate day);

// What Ctrl+N opens: 新規登録 on `lastClicked` (the DateKey of the day heading clicked last)
// while the period of `length` days from `shown` holds it, else on the first day shown.
EditorRequest newAppointment(ViewDate shown, int length, const QString& lastClicked);

// The button handlers: each moves session.viewDate and calls writePage (which does nothing while
// no database is open, so the ViewDate still moves then), and returns what writePage returned.
PageOutcome stepBy(Session& session, platform::Platform& p, int n);
PageOutcome today(Session& session, platform::Platform& p);
// The Jump text: eight ASCII digits set the ViewDate as typed (20241345 stores month 13, day
// 45); any other text leaves the ViewDate and the page as they are.
PageOutcome jump(Session& session, platform::Platform& p, const QString& text);
// The period from `date` (a found appointment's day, a reminder's).
PageOutcome showFrom(Session& session, platform::Platform& p, std::chrono::year_month_day date);
// The auto-refresh, when the main window's wait for it ends: rebuilds the page once more than
// session.settings.refreshSeconds whole seconds have passed since session.refreshStamp, then sets
// the stamp to the time read after the rebuild, and returns what writePage returned. Does nothing
// when the refresh interval reads as 0 or no database is open.
PageOutcome refreshIfDue(Session& session, platform::Platform& p);
// How long after `now` (seconds since midnight, as the clock gives them) refreshIfDue will
// rebuild the page: in milliseconds, 0 when it is due already. Nothing when the refresh interval
// reads as 0 or session.settings.refreshSeconds is not positive: there is no auto-refresh to wait
// for.
std::optional<int> refreshWait(const Session& session, int now);

// The link routing of a document-complete address: the request to open the editor with, or
// nothing. `address` may be percent-encoded (the view's url). An ID link opens only for a key
// of decimal digits, with an optional leading minus sign, that fits a 64-bit number and names
// an existing appointment; a DATE link
// only for a key of eight digits. Never raises: a refused lookup gives nothing.
std::optional<EditorRequest> route(Session& session, const QString& address);

}  // namespace view
