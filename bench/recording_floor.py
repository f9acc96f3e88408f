#!/usr/bin/env python3
"""The floor under a recording: the same statements a recording runs (the lookup of the user's
previous reading, the insert that checks it is still the greatest, the read-back of the stored
row), from Python's sqlite3 with the same durability, and nothing else.

    recording_floor.py TABLE.db RUNS

Prints the median processor time of one recording, in microseconds."""
import sqlite3
import statistics
import sys
import time


def main():
    path, runs = sys.argv[1], int(sys.argv[2])
    db = sqlite3.connect(f"file:{path}?mode=rw", uri=True, isolation_level=None, timeout=5)
    db.execute("PRAGMA synchronous = EXTRA")
    lookup = ("SELECT ID, ReadNum, UseNum, Dat1, Dat2 FROM readings WHERE ID = ? AND "
              "ReadNum = (SELECT MAX(ReadNum) FROM readings WHERE ID = ?)")
    insert = ("INSERT INTO readings (ID, Dat1, ReadNum, Dat2, UseNum) SELECT ?, ?, ?, ?, ? "
              "WHERE (SELECT MAX(ReadNum) FROM readings WHERE ID = ?) IS ?")
    readback = "SELECT rowid, ID, ReadNum, UseNum, Dat1, Dat2 FROM readings WHERE rowid = ?"
    times = []
    for run in range(runs):
        user = f"U{run * 7 + 5}"
        reading = 2147483647  # as the program's benchmark records: never refused
        start = time.process_time_ns()
        found = db.execute(lookup, (user, user)).fetchall()
        previous = found[0][1] if found else None
        cursor = db.execute(insert, (user, "2004-04-01", reading, "2026-12-19",
                                     reading - (previous or 0), user, previous))
        if cursor.rowcount != 1:
            sys.exit(f"not stored: {user}")
        db.execute(readback, (cursor.lastrowid,)).fetchall()
        times.append(time.process_time_ns() - start)
    print(int(statistics.median(times) / 1000))


main()
