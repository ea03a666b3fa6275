// Reading iCalendar text from elsewhere within bounds, one component at a time.
#include "interop/ical_reader.h"

#include <libical/ical.h>

#include <QHash>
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

// The logical lines of a text, one at a time: a physical line and those after it that begin
// with a blank, each without its line end and that blank. RFC 5545 folds by octets, so a
// character may be cut in two: a line is decoded only once it is joined.
class LogicalLines {
  public:
    explicit LogicalLines(const QByteArray& bytes)
        : bytes_(bytes), pos_(bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0) {}

    bool atEnd() const { return pos_ >= bytes_.size(); }
    // Where the line next() gives begins, and where the one after it will.
    qsizetype lineStart() const { return lineStart_; }
    qsizetype pos() const { return pos_; }

    // The next line, valid until the next call. A line over kMaxLineBytes is kept up to one
    // octet past the cap: enough to know it is too long.
    QByteArrayView next() {
        lineStart_ = pos_;
        qsizetype after = 0;
        QByteArrayView line = physical(pos_, after);
        bool folded = false;
        while (after < bytes_.size() && (bytes_[after] == ' ' || bytes_[after] == '\t')) {
            if (!folded) {
                joined_ = line.toByteArray();
                folded = true;
            }
            qsizetype further = 0;
            const QByteArrayView more = physical(after + 1, further);
            joined_.append(more.first(std::min(more.size(), kMaxLineBytes + 1 - joined_.size())));
            after = further;
        }
        pos_ = std::min(after, bytes_.size());
        return folded ? QByteArrayView(joined_) : line;
    }

  private:
    QByteArrayView physical(qsizetype from, qsizetype& next) const {
        qsizetype nl = bytes_.indexOf('\n', from);
        if (nl < 0) nl = bytes_.size();
        next = nl + 1;
        qsizetype stop = nl;
        if (stop > from && bytes_[stop - 1] == '\r') --stop;
        return QByteArrayView(bytes_.constData() + from, stop - from);
    }

    const QByteArray& bytes_;
    qsizetype pos_;
    qsizetype lineStart_ = 0;
    QByteArray joined_;
};

// Follows the BEGIN and END lines of a text, and gathers each component at the level of its
// calendar with what the reader needs to know of it before libical reads it.
class ComponentSplitter {
  public:
    explicit ComponentSplitter(bool keepCalendarLines) : keepCalendarLines_(keepCalendarLines) {}

    // Takes one logical line (not blank, valid UTF-8 unless tooLong) that began at
    // `lineStart` and ended before `pos`.
    void take(QByteArrayView line, bool tooLong, qsizetype lineStart, qsizetype pos) {
        if (tooLong) {
            if (!piece_) throw Error("行が長すぎます");
            if (!piece_->refusal) piece_->refusal = "行が長すぎます";
        } else if (lineIs(line, "BEGIN")) {
            begin(valueOf(line).toUpper(), lineStart);
        } else if (lineIs(line, "END")) {
            end(valueOf(line).toUpper(), pos);
        } else if (piece_ && open_.size() == pieceDepth_) {
            property(line);
        } else if (keepCalendarLines_ && !piece_ && open_.size() == 1 && calendarCount_ == 1) {
            out_.calendarLines.push_back(line.toByteArray());
        }
    }

    SplitText finish() {
        if (!open_.empty()) throw Error("ファイルが途中で切れています");
        return std::move(out_);
    }

  private:
    void begin(const QByteArray& name, qsizetype lineStart) {
        // Levels beyond the bound are still followed, to find where the component ends, but
        // never handed to libical.
        const bool tooDeep = open_.size() >= static_cast<std::size_t>(kMaxNestingDepth);
        if (!piece_ && name == "VCALENDAR") {
            if (tooDeep) throw Error("入れ子が深すぎます");
            calendars_.push_back(calendarCount_++);
        } else if (!piece_) {
            piece_.emplace();
            piece_->kind = name == "VEVENT"      ? TextComponent::Event
                           : name == "VTIMEZONE" ? TextComponent::Zone
                                                 : TextComponent::Other;
            piece_->calendar = calendars_.empty() ? -1 : calendars_.back();
            piece_->begin = lineStart;
            pieceDepth_ = open_.size() + 1;
        }
        if (piece_ && tooDeep && !piece_->refusal) piece_->refusal = "入れ子が深すぎます";
        open_.push_back(name);
    }

    void end(const QByteArray& name, qsizetype pos) {
        if (open_.empty() || open_.back() != name) return;  // libical lets it pass too
        open_.pop_back();
        if (piece_ && open_.size() < pieceDepth_) {
            piece_->end = pos;
            if (!piece_->refusal && piece_->end - piece_->begin > kMaxComponentBytes)
                piece_->refusal = "予定が大きすぎます";
            out_.components.push_back(std::move(*piece_));
            piece_.reset();
        } else if (!piece_ && name == "VCALENDAR") {
            calendars_.pop_back();
        }
    }

    // A property of the component itself (not of one nested in it).
    void property(QByteArrayView line) {
        if (piece_->uid.isNull() && lineIs(line, "UID")) piece_->uid = valueOf(line);
        if (piece_->summary.isNull() && lineIs(line, "SUMMARY"))
            piece_->summary = valueOf(line).left(200);
        if (lineIs(line, "RECURRENCE-ID")) piece_->isOverride = true;
        if (lineIs(line, "RRULE") || lineIs(line, "RDATE")) piece_->rule = true;
        if (lineIs(line, "DURATION") && !piece_->refusal && wraps(valueOf(line)))
            piece_->refusal = "期間が長すぎます";
    }

    const bool keepCalendarLines_;
    SplitText out_;
    std::vector<QByteArray> open_;  // the components begun and not ended, outermost first
    std::vector<int> calendars_;    // the VCALENDARs among them, by order in the file
    int calendarCount_ = 0;
    std::optional<TextComponent> piece_;
    std::size_t pieceDepth_ = 0;  // open_.size() inside the piece, its own level
};

}  // namespace

SplitText splitText(const QByteArray& bytes, bool keepCalendarLines) {
    if (bytes.trimmed().isEmpty()) throw Error("ファイルが空です");
    if (bytes.contains('\0')) throw Error("テキストのファイルではありません");
    LogicalLines lines(bytes);
    ComponentSplitter splitter(keepCalendarLines);
    bool first = true;
    while (!lines.atEnd()) {
        const QByteArrayView line = lines.next();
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
        splitter.take(line, tooLong, lines.lineStart(), lines.pos());
    }
    if (first) throw Error("iCalendar のファイルではありません");
    return splitter.finish();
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
    // Hashed, as a file holds tens of thousands of UIDs; the overrides without a master are
    // then taken in the order of their calendar and UID.
    using Key = std::pair<int, QByteArray>;
    QHash<Key, std::vector<std::size_t>> overrides;
    QHash<Key, std::size_t> masters;  // the first with each UID
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const TextComponent& p = pieces[i];
        if (p.kind != TextComponent::Event) continue;
        const Key key(p.calendar, p.uid);
        if (p.isOverride && !p.uid.isEmpty()) {
            overrides[key].push_back(i);
        } else {
            if (!p.uid.isEmpty() && !masters.contains(key)) masters.insert(key, works.size());
            works.push_back({i, {}});
        }
    }
    std::vector<Key> alone;
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        const auto m = masters.constFind(it.key());
        if (m != masters.cend())
            works[*m].overrides = std::move(*it);
        else
            alone.push_back(it.key());
    }
    std::sort(alone.begin(), alone.end());
    for (const Key& key : alone)
        for (std::size_t i : overrides.value(key)) works.push_back({i, {}});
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
        for (const store::AppointmentRow& r : o.rows) {
            total += r.remarks.size();
            ++rows;
        }
    if (total <= kMaxEventRemarks) return;
    const qsizetype share =
        std::max<qsizetype>(0, kMaxEventRemarks / rows - kCutRemarksMark.size());
    for (EventOccurrence& o : occurrences)
        for (store::AppointmentRow& r : o.rows) {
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
