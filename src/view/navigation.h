// Moving the period shown, the auto-refresh, and turning followed links into editor requests.
#pragma once

#include <QString>
#include <optional>

#include "common/types.h"
#include "platform/platform.h"
#include "settings/module1.h"

namespace view {

// Days of the period for a disp text ("0" to "4"); 7 for any other text.
int periodLength(const QString& disp);

// The ViewDate n days after `from` (normalised), for the step buttons.
ViewDate stepped(ViewDate from, int n);

// The button handlers: each moves m.viewDate and calls filemake.
void stepBy(Module1& m, platform::Platform& p, int n);
void today(Module1& m, platform::Platform& p);
// The Jump text: eight digits set the ViewDate as typed; anything else does nothing.
void jump(Module1& m, platform::Platform& p, const QString& text);
// One tick of Timer1.
void timerTick(Module1& m, platform::Platform& p);

// The link routing of a document-complete address: the request to open the editor with, or
// nothing. An ID link opens only when the appointment exists.
std::optional<EditorRequest> route(Module1& m, const QString& address);

}  // namespace view
