#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Follows a run to its end through the web view's API, as a script of the
laboratory would (urllib and json only): polls GET /api/status, fetches the
new points with GET /api/points?from=N, and when the run has ended writes
the whole point list (CSV, the export's format) to --out.

Prints one JSON line per poll. Exit status 0 when it saw the run go from
running to its end, with every point once and in order; 1 otherwise.
"""
import argparse
import json
import sys
import time
import urllib.request


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--url', required=True, help='the address the main window shows')
    ap.add_argument('--out', required=True)
    ap.add_argument('--timeout', type=float, default=240)
    a = ap.parse_args()
    # The address as given out: http://host:port/ and, on the network, ?key=...
    base, _, query = a.url.partition('?')

    def get(path):
        sep = '&' if '?' in path else '?'
        with urllib.request.urlopen(base + path + (sep + query if query else ''), timeout=10) as r:
            return r.read()

    rows = []
    seen_running = False
    phases = []
    end = time.time() + a.timeout
    ok = False
    while time.time() < end:
        status = json.loads(get('api/status'))
        lines = get('api/points?from=%d' % len(rows)).decode('latin-1').split('\r\n')
        assert lines[0] == 'file,point,branch,T [degC],TSus [1e-6 SI],time [s]', lines[0]
        for line in lines[1:]:
            if line:
                rows.append(line)
        if status['phase'] and (not phases or phases[-1] != status['phase']):
            phases.append(status['phase'])
        print(json.dumps({'state': status['state'], 'phase': status['phase'], 'points': status['points'],
                          'rows': len(rows), 'temperature': status['temperature']}), flush=True)
        if status['state'] == 'running':
            seen_running = True
        elif seen_running and status['summary']:
            ok = True
            break
        time.sleep(0.3)
    # The whole list at the end: the branch of the last points is decided as
    # the run goes on (a turn counts after 10 degC), the values never change.
    final = get('api/points?from=0')
    with open(a.out, 'wb') as f:
        f.write(final)
    final_rows = final.decode('latin-1').split('\r\n')[1:-1]
    same = len(final_rows) == len(rows) and all(
        x.split(',')[:2] + x.split(',')[3:] == y.split(',')[:2] + y.split(',')[3:] for x, y in zip(rows, final_rows))
    in_order = all(int(r.split(',')[1]) == i + 1 for i, r in enumerate(final_rows))
    print(json.dumps({'done': ok, 'rows': len(rows), 'final': len(final_rows), 'same': same, 'inOrder': in_order,
                      'phases': phases}), flush=True)
    return 0 if ok and same and in_order else 1


if __name__ == '__main__':
    sys.exit(main())
