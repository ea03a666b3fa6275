// Navigation and link routing (to be filled in).
#include "view/navigation.h"

namespace view {

int periodLength(const QString&) {
    return 7;
}
ViewDate stepped(ViewDate from, int) {
    return from;
}
void stepBy(Module1&, platform::Platform&, int) {}
void today(Module1&, platform::Platform&) {}
void jump(Module1&, platform::Platform&, const QString&) {}
void timerTick(Module1&, platform::Platform&) {}
std::optional<EditorRequest> route(Module1&, const QString&) {
    return std::nullopt;
}

}  // namespace view
