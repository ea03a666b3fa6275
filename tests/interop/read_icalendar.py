# Reads iCalendar files with python3-icalendar, as Python-based clients and servers read what
# we write, and prints what it found as JSON: for each file the TZIDs of its VTIMEZONEs and its
# events with their RRULE and EXDATEs, every time with a zone given as a UTC instant. The
# library takes a zone it knows from its own database and turns a file's VTIMEZONE into a zone
# only for a TZID it does not know; with --every-definition every VTIMEZONE is turned into a
# zone and gives the times of its TZID, as a client without a zone database reads them. A file
# the library refuses makes the script fail, naming the file and the library's reason.
import datetime
import json
import sys

from icalendar import Calendar


def instant(prop, zones):
    if prop is None:
        return None
    value = prop.dt
    tzid = prop.params.get('TZID')
    if isinstance(value, datetime.datetime) and tzid in zones:
        value = zones[tzid].localize(value.replace(tzinfo=None))
    if isinstance(value, datetime.datetime) and value.tzinfo is not None:
        return value.astimezone(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%MZ')
    if isinstance(value, datetime.datetime):
        return value.strftime('%Y-%m-%dT%H:%M')
    return value.isoformat()


def exdates(ev, zones):
    found = ev.get('EXDATE')
    if found is None:
        return []
    out = []
    for prop in found if isinstance(found, list) else [found]:
        tzid = prop.params.get('TZID')
        for d in prop.dts:
            value = d.dt
            if isinstance(value, datetime.datetime) and tzid in zones:
                value = zones[tzid].localize(value.replace(tzinfo=None))
            if isinstance(value, datetime.datetime) and value.tzinfo is not None:
                out.append(value.astimezone(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%MZ'))
            elif isinstance(value, datetime.datetime):
                out.append(value.strftime('%Y-%m-%dT%H:%M'))
            else:
                out.append(value.isoformat())
    return sorted(out)


def main():
    args = sys.argv[1:]
    every = '--every-definition' in args
    out = []
    for path in (a for a in args if a != '--every-definition'):
        with open(path, 'rb') as f:
            text = f.read()
        try:
            cal = Calendar.from_ical(text)
            tzids = sorted(str(tz['TZID']) for tz in cal.walk('VTIMEZONE'))
            zones = {str(tz['TZID']): tz.to_tz() for tz in cal.walk('VTIMEZONE')} if every else {}
        except Exception:
            print('%s is refused:\n%s' % (path, text.decode('utf-8', 'replace')),
                  file=sys.stderr)
            raise
        events = []
        for ev in cal.walk('VEVENT'):
            start = ev.get('DTSTART')
            events.append({
                'summary': str(ev.get('SUMMARY', '')),
                'tzid': str(start.params.get('TZID', '')) if start is not None else '',
                'recurrence': 'RECURRENCE-ID' in ev,
                'start': instant(start, zones),
                'end': instant(ev.get('DTEND'), zones),
                'rrule': ev['RRULE'].to_ical().decode() if 'RRULE' in ev else '',
                'exdates': exdates(ev, zones),
            })
        out.append({'file': path, 'zones': tzids, 'events': events})
    print(json.dumps(out, ensure_ascii=False))


if __name__ == '__main__':
    main()
