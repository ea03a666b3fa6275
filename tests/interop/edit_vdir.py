#!/usr/bin/python3
"""Changes an event in a vdir (one .ics file per event, as khal keeps them) the way khal does:
with python3-icalendar, the file read whole and written back whole. The event is found by the
SUMMARY of its main VEVENT; times are wall times in the zone the event already has.

  edit_vdir.py VDIR retime TITLE NEW_TITLE HH:MM HH:MM   title and times on the same day
  edit_vdir.py VDIR move TITLE YYYY-MM-DD HH:MM HH:MM    one occurrence of a series moved
  edit_vdir.py VDIR exclude TITLE YYYY-MM-DD             one occurrence of a series deleted
  edit_vdir.py VDIR delete TITLE                         the event's file removed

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
    vdir, op, title = argv[1], argv[2], argv[3]
    path, cal, ev = find(vdir, title)
    start = ev.decoded("DTSTART")
    if op == "delete":
        os.remove(path)
        return
    if op == "retime":
        new_title, begin, end = argv[4], argv[5], argv[6]
        day = start.date()
        for key, value in (("SUMMARY", new_title), ("DTSTART", at(start, day, begin)),
                           ("DTEND", at(start, day, end))):
            ev.pop(key, None)
            ev.add(key, value)
        touch(ev)
    elif op in ("move", "exclude"):
        day = datetime.date.fromisoformat(argv[4])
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
    else:
        sys.exit("unknown operation " + op)
    write(path, cal)


if __name__ == "__main__":
    main(sys.argv)
