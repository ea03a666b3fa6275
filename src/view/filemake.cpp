// Schedule page generator (to be filled in).
#include "view/filemake.h"

namespace view {

QByteArray pageText(const settings::Settings&, ViewDate, store::Database&, bool*) {
    return {};
}
void filemake(Module1&, platform::Platform&) {}

}  // namespace view
