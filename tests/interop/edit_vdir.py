#!/usr/bin/python3
"""Changes a series in a vdir (one .ics file per event, as khal keeps them) where `khal edit`
cannot: one occurrence moved or deleted. It works as khal writes its files, with
python3-icalendar, the file read whole and written back whole. The series is found by the
SUMMARY of its main VEVENT; times are wall times in the zone the series already has.

  edit_vdir.py VDIR move TITLE YYYY-MM-DD HH:MM HH:MM    one occurrence moved on its day
  edit_vdir.py VDIR exclude TITLE YYYY-MM-DD             one occurrence deleted

Exits 1 with a reason on standard error when there is not exactly one such event.
"""

import datetime
import os
import sys

import icalendar


def find(vdir, title):
    found = []
    for name in sorted(os.listdir(vdir)):
        if not name.endswith(".ics"):
            continue
        path = os.path.join(vdir, name)
        with open(path, "rb") as f:
            cal = icalendar.Calendar.from_ical(f.read())
        for ev in cal.walk("VEVENT"):
            if "RECURRENCE-ID" not in ev and str(ev.get("SUMMARY")) == title:
                found.append((path, cal, ev))
    if len(found) != 1:
        sys.exit("%d events titled %r in %s" % (len(found), title, vdir))
    return found[0]


def at(template, day, hhmm):
    """`template`'s date and zone with the wall time `hhmm` on `day` (a date)."""
    hour, minute = (int(x) for x in hhmm.split(":"))
    naive = datetime.datetime(day.year, day.month, day.day, hour, minute)
    zone = template.tzinfo
    if zone is None:
        return naive
    if hasattr(zone, "localize"):  # pytz, as python3-icalendar 4 gives
        return zone.localize(naive)
    return naive.replace(tzinfo=zone)


def touch(ev):
    """What a client does to an event it changes: a new stamp, the next sequence."""
    ev.pop("DTSTAMP", None)
    ev.add("DTSTAMP", datetime.datetime.now(datetime.timezone.utc))
    sequence = int(ev.pop("SEQUENCE", 0)) + 1
    ev.add("SEQUENCE", sequence)


def write(path, cal):
    with open(path, "wb") as f:
        f.write(cal.to_ical())


def main(argv):
    vdir, op, title, day = argv[1], argv[2], argv[3], datetime.date.fromisoformat(argv[4])
    if op not in ("move", "exclude"):
        sys.exit("unknown operation " + op)
    path, cal, ev = find(vdir, title)
    start = ev.decoded("DTSTART")
    occurrence = at(start, day, start.strftime("%H:%M"))
    if op == "exclude":
        ev.add("EXDATE", occurrence)
    else:
        moved = icalendar.Event()
        moved.add("UID", ev["UID"])
        moved.add("RECURRENCE-ID", occurrence)
        moved.add("SUMMARY", ev["SUMMARY"])
        moved.add("DTSTART", at(start, day, argv[5]))
        moved.add("DTEND", at(start, day, argv[6]))
        touch(moved)
        cal.add_component(moved)
    touch(ev)
    write(path, cal)


if __name__ == "__main__":
    main(sys.argv)
