// Reading iCalendar text from elsewhere within bounds, one component at a time.
#include "interop/ical_reader.h"

#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <optional>

namespace interop {

namespace {

// The name of a content line and its value, as written: "BEGIN", "VEVENT".
bool lineIs(QByteArrayView line, QByteArrayView name) {
    return line.size() > name.size() && (line[name.size()] == ':' || line[name.size()] == ';') &&
           qstrnicmp(line.data(), name.data(), name.size()) == 0;
}

QByteArray valueOf(QByteArrayView line) {
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QByteArray() : line.sliced(colon + 1).toByteArray().trimmed();
}

// Whether a number in a DURATION's text is past what libical's parser holds (it wraps).
bool wraps(const QByteArray& value) {
    qint64 n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            n = 0;
            continue;
        }
        n = n * 10 + (c - '0');
        if (n > 0xffffffffLL) return true;
    }
    return false;
}

QString oneLine(const QString& text, int max) {
    QString s = text;
    s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s.size() > max ? s.left(max) + QStringLiteral("…") : s;
}

// libical reads each component as the only one of its text: it never sees more than one.
Component parseAlone(const QByteArray& bytes, const TextComponent& c) {
    const QByteArray text = bytes.mid(c.begin, c.end - c.begin);
    return Component(icalparser_parse_string(text.constData()));
}

}  // namespace

SplitText splitText(const QByteArray& bytes, bool keepCalendarLines) {
    if (bytes.trimmed().isEmpty()) throw Error("ファイルが空です");
    if (bytes.contains('\0')) throw Error("テキストのファイルではありません");
    SplitText out;
    std::vector<TextComponent>& pieces = out.components;
    std::vector<QByteArray> open;  // the components begun and not ended, outermost first
    std::vector<int> calendars;    // the VCALENDARs among them, by order in the file
    int calendarCount = 0;
    std::optional<TextComponent> piece;
    std::size_t pieceDepth = 0;  // open.size() inside the piece, its own level
    bool first = true;
    QByteArray joined;
    const qsizetype size = bytes.size();
    qsizetype pos = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < size) {
        const qsizetype lineStart = pos;
        // A logical line: a physical line and those after it that begin with a blank, each
        // without its line end and that blank. RFC 5545 folds by octets, so a character may
        // be cut in two: it is decoded only once the line is joined.
        auto physical = [&](qsizetype from, qsizetype& next) {
            qsizetype nl = bytes.indexOf('\n', from);
            if (nl < 0) nl = size;
            next = nl + 1;
            qsizetype stop = nl;
            if (stop > from && bytes[stop - 1] == '\r') --stop;
            return QByteArrayView(bytes.constData() + from, stop - from);
        };
        qsizetype next = 0;
        QByteArrayView line = physical(pos, next);
        bool folded = false;
        while (next < size && (bytes[next] == ' ' || bytes[next] == '\t')) {
            if (!folded) {
                joined = line.toByteArray();
                folded = true;
            }
            qsizetype after = 0;
            const QByteArrayView more = physical(next + 1, after);
            // Kept up to one octet past the cap: enough to know the line is too long.
            joined.append(more.first(std::min(more.size(), kMaxLineBytes + 1 - joined.size())));
            next = after;
        }
        if (folded) line = joined;
        pos = std::min(next, size);
        if (line.trimmed().isEmpty()) continue;
        // A line cut at the cap may end inside a character: it is not decoded.
        const bool tooLong = line.size() > kMaxLineBytes;
        if (!tooLong && !line.isValidUtf8()) throw Error("UTF-8 のテキストではありません");
        if (first) {
            first = false;
            if (!lineIs(line, "BEGIN") ||
                (valueOf(line).toUpper() != "VCALENDAR" && valueOf(line).toUpper() != "VEVENT"))
                throw Error("iCalendar のファイルではありません");
        }
        if (tooLong) {
            if (!piece) throw Error("行が長すぎます");
            if (!piece->refusal) piece->refusal = "行が長すぎます";
            continue;
        }
        if (lineIs(line, "BEGIN")) {
            const QByteArray name = valueOf(line).toUpper();
            // Levels beyond the bound are still followed, to find where the component ends,
            // but never handed to libical.
            const bool tooDeep = open.size() >= static_cast<std::size_t>(kMaxNestingDepth);
            if (!piece && name == "VCALENDAR") {
                if (tooDeep) throw Error("入れ子が深すぎます");
                calendars.push_back(calendarCount++);
            } else if (!piece) {
                piece.emplace();
                piece->kind = name == "VEVENT"      ? TextComponent::Event
                              : name == "VTIMEZONE" ? TextComponent::Zone
                                                    : TextComponent::Other;
                piece->calendar = calendars.empty() ? -1 : calendars.back();
                piece->begin = lineStart;
                pieceDepth = open.size() + 1;
            }
            if (piece && tooDeep && !piece->refusal) piece->refusal = "入れ子が深すぎます";
            open.push_back(name);
            continue;
        }
        if (lineIs(line, "END")) {
            const QByteArray name = valueOf(line).toUpper();
            if (open.empty() || open.back() != name) continue;  // libical lets it pass too
            open.pop_back();
            if (piece && open.size() < pieceDepth) {
                piece->end = pos;
                if (!piece->refusal && piece->end - piece->begin > kMaxComponentBytes)
                    piece->refusal = "予定が大きすぎます";
                pieces.push_back(std::move(*piece));
                piece.reset();
            } else if (!piece && name == "VCALENDAR") {
                calendars.pop_back();
            }
            continue;
        }
        if (piece && open.size() == pieceDepth) {
            if (piece->uid.isNull() && lineIs(line, "UID")) piece->uid = valueOf(line);
            if (piece->summary.isNull() && lineIs(line, "SUMMARY"))
                piece->summary = valueOf(line).left(200);
            if (lineIs(line, "RECURRENCE-ID")) piece->isOverride = true;
            if (lineIs(line, "RRULE") || lineIs(line, "RDATE")) piece->rule = true;
            if (lineIs(line, "DURATION") && !piece->refusal && wraps(valueOf(line)))
                piece->refusal = "期間が長すぎます";
        } else if (keepCalendarLines && !piece && open.size() == 1 && calendarCount == 1) {
            out.calendarLines.push_back(line.toByteArray());
        }
    }
    if (first) throw Error("iCalendar のファイルではありません");
    if (!open.empty()) throw Error("ファイルが途中で切れています");
    return out;
}

QString componentName(const TextComponent& c) {
    QByteArray s = c.summary.isEmpty() ? c.uid : c.summary;
    s.replace("\\n", " ").replace("\\N", " ").replace("\\,", ",").replace("\\;", ";");
    s.replace("\\\\", "\\");
    return s.isEmpty() ? QStringLiteral("（件名なし）") : oneLine(QString::fromUtf8(s), 30);
}

QString refusalText(const QString& name, const QString& reason) {
    return QStringLiteral("「%1」%2").arg(name, reason);
}

std::vector<EventText> eventsOf(const std::vector<TextComponent>& pieces) {
    std::vector<EventText> works;
    std::map<std::pair<int, QByteArray>, std::vector<std::size_t>> overrides;
    std::map<std::pair<int, QByteArray>, std::size_t> masters;  // the first with each UID
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const TextComponent& p = pieces[i];
        if (p.kind != TextComponent::Event) continue;
        const auto key = std::make_pair(p.calendar, p.uid);
        if (p.isOverride && !p.uid.isEmpty()) {
            overrides[key].push_back(i);
        } else {
            if (!p.uid.isEmpty() && !masters.count(key)) masters[key] = works.size();
            works.push_back({i, {}});
        }
    }
    for (auto& [key, list] : overrides) {
        auto m = masters.find(key);
        if (m != masters.end())
            works[m->second].overrides = std::move(list);
        else
            for (std::size_t i : list) works.push_back({i, {}});
    }
    return works;
}

Component parseEvent(const QByteArray& bytes, const TextComponent& p) {
    Component c = parseAlone(bytes, p);
    if (c && icalcomponent_isa(c.get()) != ICAL_VEVENT_COMPONENT) {
        icalcomponent* inner = icalcomponent_get_first_component(c.get(), ICAL_VEVENT_COMPONENT);
        if (!inner) return nullptr;
        icalcomponent_remove_component(c.get(), inner);
        c.reset(inner);
    }
    return c;
}

Component zonesOf(const QByteArray& bytes, const std::vector<TextComponent>& pieces, int calendar) {
    Component cal(icalcomponent_new_vcalendar());
    for (const TextComponent& p : pieces) {
        if (p.kind != TextComponent::Zone || p.calendar != calendar || p.refusal) continue;
        Component tz = parseAlone(bytes, p);
        if (tz && icalcomponent_isa(tz.get()) == ICAL_VTIMEZONE_COMPONENT)
            icalcomponent_add_component(cal.get(), tz.release());
    }
    return cal;
}

ReadEvents readEvents(const QByteArray& bytes, const LocalZone& zone, QDate lastDay, int cap,
                      qint64* steps) {
    const SplitText split = splitText(bytes);
    const std::vector<TextComponent>& pieces = split.components;
    ReadEvents out;
    for (const TextComponent& p : pieces)
        if (p.kind == TextComponent::Event) ++out.events;
    std::map<int, Component> zones;
    int rows = 0;
    for (const EventText& work : eventsOf(pieces)) {
        const TextComponent& p = pieces[work.event];
        if (p.refusal) {
            out.reasons << refusalText(componentName(p), QString::fromUtf8(p.refusal));
            continue;
        }
        const Component ev = parseEvent(bytes, p);
        if (!ev) {
            out.reasons << refusalText(componentName(p),
                                       QStringLiteral("iCalendar として読めません"));
            continue;
        }
        std::vector<Component> own;
        std::vector<icalcomponent*> overrides;
        for (std::size_t i : work.overrides) {
            const TextComponent& o = pieces[i];
            Component c = o.refusal ? nullptr : parseEvent(bytes, o);
            if (!c) {
                out.reasons << refusalText(
                    componentName(o), o.refusal ? QString::fromUtf8(o.refusal)
                                                : QStringLiteral("iCalendar として読めません"));
                continue;
            }
            overrides.push_back(c.get());
            own.push_back(std::move(c));
        }
        auto z = zones.find(p.calendar);
        if (z == zones.end())
            z = zones.emplace(p.calendar, zonesOf(bytes, pieces, p.calendar)).first;
        try {
            std::vector<EventOccurrence> occurrences = toOccurrences(
                z->second.get(), ev.get(), overrides, zone, lastDay, cap - rows, {{}, steps});
            for (const EventOccurrence& o : occurrences) rows += static_cast<int>(o.rows.size());
            out.occurrences.push_back(std::move(occurrences));
            out.uids.push_back(p.uid);
        } catch (const CapError&) {
            throw;
        } catch (const Error& e) {
            out.reasons << refusalText(componentName(p), QString::fromUtf8(e.what()));
        }
    }
    return out;
}

Component readCalendarObject(const QByteArray& bytes, QString* why) {
    const auto refuse = [&](const QString& reason) {
        if (why) *why = reason;
        return Component();
    };
    SplitText split;
    try {
        split = splitText(bytes, true);
    } catch (const Error& e) {
        return refuse(QString::fromUtf8(e.what()));
    }
    for (const TextComponent& c : split.components)
        if (c.refusal) return refuse(refusalText(componentName(c), QString::fromUtf8(c.refusal)));
    // The calendar's own properties, parsed with no component inside.
    QByteArray head = "BEGIN:VCALENDAR\r\n";
    for (const QByteArray& line : split.calendarLines) head += line + "\r\n";
    head += "END:VCALENDAR\r\n";
    Component cal(icalparser_parse_string(head.constData()));
    if (!cal || icalcomponent_isa(cal.get()) != ICAL_VCALENDAR_COMPONENT)
        cal.reset(icalcomponent_new_vcalendar());
    // Only the first calendar's components: an object is one calendar.
    const int calendar = split.components.empty() ? -1 : split.components.front().calendar;
    for (const TextComponent& c : split.components) {
        if (c.calendar != calendar) continue;
        Component part = parseAlone(bytes, c);
        if (!part) return refuse(QStringLiteral("iCalendar として読めません"));
        if (icalcomponent_isa(part.get()) == ICAL_VCALENDAR_COMPONENT ||
            icalcomponent_isa(part.get()) == ICAL_XROOT_COMPONENT) {
            // libical wraps what it reads as more than one component.
            while (icalcomponent* inner =
                       icalcomponent_get_first_component(part.get(), ICAL_ANY_COMPONENT)) {
                icalcomponent_remove_component(part.get(), inner);
                icalcomponent_add_component(cal.get(), inner);
            }
        } else {
            icalcomponent_add_component(cal.get(), part.release());
        }
    }
    return cal;
}

void boundRemarks(std::vector<EventOccurrence>& occurrences) {
    qsizetype total = 0, rows = 0;
    for (const EventOccurrence& o : occurrences)
        for (const Row& r : o.rows) {
            total += r.remarks.size();
            ++rows;
        }
    if (total <= kMaxEventRemarks) return;
    const qsizetype share =
        std::max<qsizetype>(0, kMaxEventRemarks / rows - kCutRemarksMark.size());
    for (EventOccurrence& o : occurrences)
        for (Row& r : o.rows) {
            if (r.remarks.size() <= share + kCutRemarksMark.size()) continue;
            qsizetype keep = share;
            // Never half of a surrogate pair.
            if (keep > 0 && r.remarks[keep - 1].isHighSurrogate()) --keep;
            r.remarks = r.remarks.left(keep) + kCutRemarksMark;
        }
}

bool isCutFrom(const QString& remarks, const QString& full) {
    if (!remarks.endsWith(kCutRemarksMark) ||
        full.size() <= remarks.size() - kCutRemarksMark.size())
        return false;
    return full.startsWith(QStringView(remarks).chopped(kCutRemarksMark.size()));
}

}  // namespace interop
