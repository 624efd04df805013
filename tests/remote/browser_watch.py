#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Watches the web view's page in Debian's chromium (headless) while a run
goes on, through the DevTools protocol over a pipe (standard library only).

Prints one JSON line per look at the page (what it shows: points, plotted
points, phase, state, the summary, the newest events) and saves screenshots
when asked on standard input ("shot NAME" -> NAME.png in --shots; "eval JS"
prints {"eval": its value}; "quit" ends the watch), until it
sees the run's end on the page ("end" on the page: the summary and the
"END of measurement" event) or --timeout seconds pass. Its exit status is 0
when the page showed the end, 1 otherwise.
"""
import argparse
import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

LOOK = """JSON.stringify({
  points: Number(document.getElementById('points').textContent || 0),
  plotted: Number(document.getElementById('plot').dataset.plotted || 0),
  phase: document.getElementById('phase').textContent,
  statusline: document.getElementById('statusline').textContent,
  state: document.getElementById('state').dataset.state,
  summary: !document.getElementById('summary').hidden,
  report: document.getElementById('report').textContent,
  stale: document.body.classList.contains('stale') && !document.getElementById('stale').hidden,
  staleText: document.getElementById('stale').textContent,
  heating: document.getElementById('heating').textContent,
  water: document.getElementById('water').textContent,
  alert: document.getElementById('alert').hidden ? '' : document.getElementById('alerttext').textContent,
  readout: document.getElementById('readout').textContent,
  zoomed: !document.getElementById('unzoom').disabled,
  pageWidth: document.documentElement.scrollWidth,
  viewWidth: window.innerWidth,
  events: Array.from(document.querySelectorAll('#eventlist li')).slice(0, 8).map(li => li.textContent),
  errors: (window.__errors || []).slice(0, 5)
})"""

# Script errors on the page are caught and reported.
CATCH = "window.__errors = []; window.addEventListener('error', e => window.__errors.push(String(e.message)));"


class Browser:
    def __init__(self, chromium, width, height):
        self.profile = tempfile.mkdtemp(prefix='quirel-chromium-')
        cmd_r, self.cmd_w = os.pipe()
        self.res_r, res_w = os.pipe()

        def child():
            # DevTools over a pipe: the browser reads fd 3, writes fd 4.
            os.dup2(cmd_r, 100)
            os.dup2(res_w, 101)
            os.dup2(100, 3)
            os.dup2(101, 4)

        args = [chromium, '--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
                '--no-default-browser-check', '--disable-extensions', '--disable-background-networking',
                '--disable-sync', '--disable-component-update', '--mute-audio', '--hide-scrollbars',
                '--remote-debugging-pipe', '--user-data-dir=' + self.profile,
                '--window-size=%d,%d' % (width, height), 'about:blank']
        self.proc = subprocess.Popen(args, preexec_fn=child, close_fds=False, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(cmd_r)
        os.close(res_w)
        self.buf = b''
        self.next_id = 0
        self.session = None

    def call(self, method, params=None, session=True, timeout=20):
        self.next_id += 1
        msg = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session and self.session:
            msg['sessionId'] = self.session
        os.write(self.cmd_w, json.dumps(msg).encode() + b'\0')
        end = time.time() + timeout
        while True:
            while b'\0' in self.buf:
                raw, self.buf = self.buf.split(b'\0', 1)
                reply = json.loads(raw)
                if reply.get('id') == self.next_id:
                    if 'error' in reply:
                        raise RuntimeError('%s: %s' % (method, reply['error']))
                    return reply.get('result', {})
            left = end - time.time()
            if left <= 0:
                raise RuntimeError(method + ': no answer')
            ready, _, _ = select.select([self.res_r], [], [], left)
            if ready:
                chunk = os.read(self.res_r, 1 << 20)
                if not chunk:
                    raise RuntimeError('the browser went away')
                self.buf += chunk

    def open(self, url, width, height):
        targets = self.call('Target.getTargets', session=False)['targetInfos']
        page = next(t for t in targets if t['type'] == 'page')
        self.session = self.call('Target.attachToTarget', {'targetId': page['targetId'], 'flatten': True},
                                 session=False)['sessionId']
        self.call('Page.enable')
        self.call('Runtime.enable')
        self.call('Emulation.setDeviceMetricsOverride',
                  {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False})
        self.call('Page.addScriptToEvaluateOnNewDocument', {'source': CATCH})
        self.call('Page.navigate', {'url': url})

    def look(self):
        r = self.call('Runtime.evaluate', {'expression': LOOK, 'returnByValue': True})
        value = r.get('result', {}).get('value')
        return json.loads(value) if value else None

    def shot(self, path):
        data = self.call('Page.captureScreenshot', {'format': 'png', 'captureBeyondViewport': False})['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call('Browser.close', session=False, timeout=5)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--url', required=True)
    ap.add_argument('--chromium', default='/usr/bin/chromium')
    ap.add_argument('--shots', default='')
    ap.add_argument('--timeout', type=float, default=240)
    ap.add_argument('--every', type=float, default=0.5)
    ap.add_argument('--width', type=int, default=1280)
    ap.add_argument('--height', type=int, default=900)
    a = ap.parse_args()
    width, height = a.width, a.height
    b = Browser(a.chromium, width, height)
    ended = False
    try:
        b.open(a.url, width, height)
        end = time.time() + a.timeout
        while time.time() < end:
            # Requests from the test: a screenshot now.
            while select.select([sys.stdin], [], [], 0)[0]:
                line = sys.stdin.readline()
                if not line:
                    break
                if line.startswith('quit'):
                    end = 0
                    break
                if line.startswith('eval '):
                    r = b.call('Runtime.evaluate', {'expression': line[5:], 'returnByValue': True})
                    print(json.dumps({'eval': r.get('result', {}).get('value')}), flush=True)
                    continue
                if line.startswith('shot ') and a.shots:
                    name = line.split()[1]
                    b.shot(os.path.join(a.shots, name + '.png'))
                    print(json.dumps({'shot': name}), flush=True)
            seen = b.look()
            if seen is not None:
                seen['t'] = round(time.time(), 2)
                print(json.dumps(seen), flush=True)
                if seen['summary'] and any('END of measurement' in e for e in seen['events']) \
                        and seen['state'] == 'idle':
                    ended = True
                    time.sleep(a.every)
                    if a.shots:
                        b.shot(os.path.join(a.shots, 'web-end.png'))
                        print(json.dumps({'shot': 'web-end'}), flush=True)
                    # The main window's other plot types, each looked at.
                    for n in (2, 3, 4):
                        b.call('Runtime.evaluate', {'expression':
                                                    "document.querySelector('[data-plot=\"%d\"]').click()" % n})
                        time.sleep(0.7)
                        seen = b.look()
                        seen['plot'] = n
                        print(json.dumps(seen), flush=True)
                        if a.shots:
                            b.shot(os.path.join(a.shots, 'web-plot%d.png' % n))
                    break
            time.sleep(a.every)
    finally:
        b.close()
    return 0 if ended else 1


if __name__ == '__main__':
    sys.exit(main())
