# Reads iCalendar files with python3-icalendar, as Python-based clients and servers read what
# we write, and prints what it found as JSON: for each file its VTIMEZONEs' TZIDs and its
# events, every time with a zone given as a UTC instant computed from the file's own VTIMEZONE
# (the library itself turns a VTIMEZONE into a zone only when it does not know the TZID; here
# every one is, so that its rules are read as a client without a zone database reads them).
# A file the library refuses makes the script fail with the library's reason.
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


def main():
    out = []
    for path in sys.argv[1:]:
        with open(path, 'rb') as f:
            cal = Calendar.from_ical(f.read())
        zones = {str(tz['TZID']): tz.to_tz() for tz in cal.walk('VTIMEZONE')}
        events = []
        for ev in cal.walk('VEVENT'):
            start = ev.get('DTSTART')
            events.append({
                'summary': str(ev.get('SUMMARY', '')),
                'tzid': str(start.params.get('TZID', '')) if start is not None else '',
                'recurrence': 'RECURRENCE-ID' in ev,
                'start': instant(start, zones),
                'end': instant(ev.get('DTEND'), zones),
            })
        out.append({'file': path,
                    'zones': sorted(zones),
                    'events': events})
    print(json.dumps(out, ensure_ascii=False))


if __name__ == '__main__':
    main()
