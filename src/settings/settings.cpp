// param.ini (to be filled in).
#include "settings/module1.h"

namespace settings {

QString colorOrDefault(const QString& value, const char*) {
    return value;
}
QString dispOrDefault(const Settings& s) {
    return s.disp;
}
void pamwrite(const QString&, const std::vector<Replacement>&, const QStringList&) {}
void filedata(const QString&) {}
int timerIntervalFor(const QString& tim) {
    return tim == QLatin1String("0") ? 0 : 30;
}
int refreshSecondsFor(const QString&) {
    return 0;
}
bool pamset(Module1&, platform::Platform&) {
    return false;
}

}  // namespace settings
