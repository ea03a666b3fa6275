// Calendar builder (filled in with the page generator).
#include "store/calendar.h"

namespace store {

void dateinst(Database&, const QString&, const QString&) {}
void prefill(Database&, int, int) {}
void july2004Correction(Database&) {}

}  // namespace store
