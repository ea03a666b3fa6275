// A server's multistatus answer as the calendar discovery reads it: the properties that name a
// principal, its homes and the calendars in them, read whole and read piece by piece.
#include "fuzz/entries.h"
#include "fuzz/support.h"
#include "interop/dav_client.h"

namespace fuzz {

namespace {

bool sameItem(const interop::dav::Item& a, const interop::dav::Item& b) {
    return a.href == b.href && a.status == b.status && a.etag == b.etag &&
           a.resourceTypes == b.resourceTypes && a.displayName == b.displayName &&
           a.calendarColor == b.calendarColor && a.supportedComponents == b.supportedComponents &&
           a.currentUserPrincipal == b.currentUserPrincipal &&
           a.calendarHomeSet == b.calendarHomeSet;
}

}  // namespace

bool discoveryAnswer(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Something there before: a refused answer must leave it as it was.
    interop::dav::MultiStatus whole;
    whole.items.push_back({});
    whole.items.front().href = QStringLiteral("before");
    const bool parsed = interop::dav::parseMultiStatus(bytes, whole);
    if (!parsed)
        check(whole.items.size() == 1 && whole.items.front().href == QLatin1String("before"),
              "a refused answer changed what was read before");

    // The same bytes as they come off the network, in pieces of a size the input chooses. An
    // answer taken whole is taken so in pieces, item for item. Not the converse: read at once,
    // Qt's reader refuses a badly encoded byte anywhere, even after the root has closed, where
    // read in pieces it never looks.
    const qsizetype step = size == 0 ? 1 : 1 + data[0] % 61;
    interop::dav::MultiStatusReader reader;
    for (qsizetype i = 0; i < bytes.size(); i += step) reader.addData(bytes.mid(i, step));
    interop::dav::MultiStatus pieces;
    const bool inPieces = reader.finish(pieces);
    if (!parsed) return false;
    check(inPieces, "taken read at once, refused read in pieces");
    check(pieces.items.size() == whole.items.size(), "read in pieces, another number of items");
    bool names = false;
    for (std::size_t i = 0; i < whole.items.size(); ++i) {
        check(sameItem(whole.items[i], pieces.items[i]), "read in pieces, another item");
        const interop::dav::Item& it = whole.items[i];
        names |=
            !it.currentUserPrincipal.isEmpty() || !it.calendarHomeSet.isEmpty() ||
            it.resourceTypes.contains(QLatin1String("{urn:ietf:params:xml:ns:caldav}calendar"));
    }
    check(pieces.syncToken == whole.syncToken, "read in pieces, another sync token");
    return names;
}

}  // namespace fuzz
