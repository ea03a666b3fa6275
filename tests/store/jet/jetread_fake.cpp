// A stand-in for kromo-jetread that fails the way a reader can, chosen by KROMO_FAKE_READER:
// "segv" dies of a fault before reading anything, "exit1" writes a whole result and exits 1,
// "cut" writes a result cut short, "trailing" one with bytes after it, "empty" nothing at
// all, and "good" a whole result of one row per table.
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "store/jet/tables.h"

int main() {
    const QByteArray mode = qgetenv("KROMO_FAKE_READER");
    if (mode == "segv") std::raise(SIGSEGV);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return 3;
    in.readAll();

    store::jet::Tables t;
    t.days.push_back(
        {qint64{7}, QStringLiteral("2001/02/03"), QStringLiteral("土"), QStringLiteral("FF0000")});
    t.schedule.push_back({qint64{9}, QStringLiteral("2001/02/03"), QStringLiteral("10:00"),
                          QStringLiteral("11:00"), QStringLiteral("会議"), QString(),
                          QStringLiteral("0")});
    t.param.push_back({QStringLiteral("項目"), QStringLiteral("値")});
    QByteArray out = store::jet::encodeTables(t);
    if (mode == "cut") out.chop(3);
    if (mode == "trailing") out.append('\0');
    if (mode == "empty") out.clear();

    QFile stdOut;
    if (!stdOut.open(stdout, QIODevice::WriteOnly) || stdOut.write(out) != out.size() ||
        !stdOut.flush())
        return 3;
    return mode == "exit1" ? 1 : 0;
}
