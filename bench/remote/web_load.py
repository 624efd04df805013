#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Clients for the web view's benchmark, in a process of their own so that
their CPU is not the program's (standard library only).

  web_load.py status URL N [--fresh] [--path P]
                                       N requests of /api/status (or P), on
                                       one kept-alive connection or each on a
                                       new one; prints the seconds they took
  web_load.py watch URL N              N live pages (/api/live) read until
                                       standard input closes
  web_load.py load URL RATE IDLE       RATE requests a second of /api/status
                                       (each on a new connection) and IDLE
                                       connections held open without a
                                       request (opened again when the server
                                       closes them), until standard input
                                       closes

Each mode ends by printing one JSON line of counts.
"""
import http.client
import json
import select
import socket
import sys
import threading
import time
import urllib.parse


def target(url, path):
    u = urllib.parse.urlsplit(url)
    q = ('?' + u.query) if u.query else ''
    if '?' in path and q:
        q = '&' + u.query
    return u.hostname, u.port, path + q


def status(url, n, fresh, route='/api/status'):
    host, port, path = target(url, route)
    t0 = time.time()
    ok = 0
    conn = None
    for _ in range(n):
        if conn is None or fresh:
            if conn is not None:
                conn.close()
            conn = http.client.HTTPConnection(host, port, timeout=10)
        conn.request('GET', path)
        r = conn.getresponse()
        r.read()
        ok += r.status == 200
    conn.close()
    print(json.dumps({'requests': n, 'ok': ok, 'seconds': time.time() - t0}), flush=True)


def stdin_closed():
    return bool(select.select([sys.stdin], [], [], 0)[0]) and not sys.stdin.read(1)


def watch(url, n):
    host, port, path = target(url, '/api/live')
    socks = []
    for _ in range(n):
        s = socket.create_connection((host, port))
        s.sendall(('GET %s HTTP/1.1\r\nHost: %s:%d\r\n\r\n' % (path, host, port)).encode())
        socks.append(s)
    got = 0
    messages = 0
    while True:
        ready, _, _ = select.select(socks + [sys.stdin], [], [], 1.0)
        if sys.stdin in ready and not sys.stdin.read(1):
            break
        for s in ready:
            if s is sys.stdin:
                continue
            data = s.recv(1 << 16)
            if not data:
                socks.remove(s)
                continue
            got += len(data)
            messages += data.count(b'\ndata: ')
    print(json.dumps({'pages': n, 'bytes': got, 'messages': messages, 'open': len(socks)}), flush=True)


def load(url, rate, idle):
    host, port, path = target(url, '/api/status')
    stop = threading.Event()
    counts = {'ok': 0, 'failed': 0, 'idle_opened': 0}

    def hold():
        held = []
        while not stop.is_set():
            # Reopen what the server closed (an idle limit or an eviction).
            alive = []
            for s in held:
                try:
                    s.setblocking(False)
                    if s.recv(1, socket.MSG_PEEK) == b'':
                        s.close()
                        continue
                except BlockingIOError:
                    pass
                except OSError:
                    s.close()
                    continue
                alive.append(s)
            held = alive
            while len(held) < idle and not stop.is_set():
                try:
                    held.append(socket.create_connection((host, port), timeout=2))
                    counts['idle_opened'] += 1
                except OSError:
                    break
            stop.wait(0.1)
        for s in held:
            s.close()

    t = threading.Thread(target=hold)
    t.start()
    t0 = time.time()
    sent = 0
    while not stdin_closed():
        due = t0 + sent / rate
        now = time.time()
        if due > now:
            time.sleep(min(due - now, 0.05))
            continue
        sent += 1
        try:
            conn = http.client.HTTPConnection(host, port, timeout=2)
            conn.request('GET', path, headers={'Connection': 'close'})
            r = conn.getresponse()
            r.read()
            conn.close()
            counts['ok' if r.status == 200 else 'failed'] += 1
        except OSError:
            counts['failed'] += 1
    stop.set()
    t.join()
    counts['seconds'] = time.time() - t0
    counts['rate'] = (counts['ok'] + counts['failed']) / max(counts['seconds'], 1e-9)
    print(json.dumps(counts), flush=True)


def main():
    mode, url = sys.argv[1], sys.argv[2]
    if mode == 'status':
        route = sys.argv[sys.argv.index('--path') + 1] if '--path' in sys.argv else '/api/status'
        status(url, int(sys.argv[3]), '--fresh' in sys.argv, route)
    elif mode == 'watch':
        watch(url, int(sys.argv[3]))
    elif mode == 'load':
        load(url, float(sys.argv[3]), int(sys.argv[4]))


if __name__ == '__main__':
    main()
