// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/server/web_page.h"

namespace quirel::web {

namespace {

// The page's markup; each "@Q@" is a place where Page_Html puts the key query, so that the icon,
// style sheet and script are asked for with the same query as the page. Every id here is looked up
// by the script's byId, and put() and row() write to it without checking, so an id renamed here
// and not in the script (or the other way) makes the script throw on that element. The raw string
// ends only at its closing delimiter, so the text may hold quotes and backslashes as they are.
const char* const kHtml = R"QRL(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Quirel run</title>
<link rel="icon" type="image/svg+xml" href="favicon.svg@Q@">
<link rel="stylesheet" href="app.css@Q@">
<script src="app.js@Q@" defer></script>
</head>
<body>
<div id="stale" role="alert" hidden></div>
<div id="alert" role="alert" hidden><span id="alerttext"></span> <button type="button" id="alertok">OK</button></div>
<header>
  <h1 id="specimen">Quirel</h1>
  <span id="state" data-state="connecting">Connecting</span>
</header>
<main>
  <section id="now">
    <p id="statusline" hidden></p>
    <table>
      <tr><th>Unit</th><td id="unit"></td></tr>
      <tr><th>Phase</th><td id="phase"></td></tr>
      <tr><th>Target</th><td id="target"></td></tr>
      <tr><th>Temperature</th><td id="temperature"></td></tr>
      <tr><th>Heating</th><td id="heating"></td></tr>
      <tr><th>Water</th><td id="water"></td></tr>
      <tr><th>Points</th><td id="points">0</td></tr>
      <tr><th>Started</th><td id="started"></td></tr>
      <tr><th>Running for</th><td id="elapsed"></td></tr>
      <tr><th>Data file</th><td id="datafile"></td></tr>
      <tr><th>Last news</th><td id="news"></td></tr>
    </table>
    <p><a id="csv">Points as CSV</a> &middot; <a id="cur">The data file</a></p>
  </section>
  <section id="curve">
    <div id="plottypes" role="group" aria-label="Plot type">
      <button type="button" data-plot="1">k vs. Temp</button>
      <button type="button" data-plot="2">(1/k) vs. Temp</button>
      <button type="button" data-plot="3">k vs. time</button>
      <button type="button" data-plot="4">Temp vs. time</button>
    </div>
    <canvas id="plot" width="900" height="540" data-plotted="0"></canvas>
    <p id="readout">&nbsp;</p>
    <p class="hint">Drag across the plot to zoom in; double-click (or <button type="button" id="unzoom" disabled>Whole curve</button>) for the whole curve.</p>
    <p class="legend"><span class="heating">&#9632; heating</span> <span class="cooling">&#9632; cooling</span></p>
  </section>
  <section id="summary" hidden>
    <h2 id="summarytitle">Last run</h2>
    <pre id="report"></pre>
  </section>
  <section id="events">
    <h2>Events</h2>
    <ol id="eventlist"></ol>
  </section>
</main>
<footer>A read-only view: nothing here can change the program or touch the instrument.</footer>
</body>
</html>
)QRL";

const char* const kStyle = R"QRL(body { font-family: "DejaVu Sans", Arial, sans-serif; margin: 0; background: #f0f0f0; color: #000; overflow-wrap: anywhere; }
header { display: flex; flex-wrap: wrap; align-items: baseline; gap: 0.3em 1em; padding: 0.4em 1em; background: #d8d8d8; border-bottom: 1px solid #a0a0a0; }
h1 { font-size: 1.3em; margin: 0; min-width: 0; word-break: break-all; }
#stale { position: sticky; top: 0; z-index: 2; padding: 0.6em 1em; background: #c00000; color: #fff; font-size: 1.2em; font-weight: bold; }
body.stale main, body.stale header { opacity: 0.45; filter: grayscale(1); }
body.stale { background: repeating-linear-gradient(45deg, #f0f0f0, #f0f0f0 12px, #e0d0d0 12px, #e0d0d0 24px); }
h2 { font-size: 1.05em; margin: 0.3em 0; }
#state { padding: 0.1em 0.6em; border: 1px solid #808080; background: #fff; }
#state[data-state="running"] { background: #80ff80; }
#state[data-state="lost"] { background: #ffc080; }
main { display: grid; grid-template-columns: minmax(18em, 26em) minmax(0, 1fr); gap: 0.8em; padding: 0.8em; }
#curve { grid-column: 2; grid-row: 1 / span 3; }
section { background: #fff; border: 1px solid #a0a0a0; padding: 0.5em 0.8em; min-width: 0; }
#statusline { font-weight: bold; min-height: 1.2em; margin: 0.2em 0 0.5em; }
table { border-collapse: collapse; }
th { text-align: left; font-weight: normal; color: #404040; padding: 0.1em 1em 0.1em 0; vertical-align: top; white-space: nowrap; }
td { padding: 0.1em 0; word-break: break-all; }
canvas { display: block; width: 100%; max-width: 900px; aspect-ratio: 5 / 3; background: #fff; border: 1px solid #c0c0c0; box-sizing: border-box; }
#plottypes button { font: inherit; margin: 0 0.3em 0.4em 0; padding: 0.15em 0.6em; background: #f0f0f0; border: 1px solid #808080; }
#plottypes button[aria-pressed="true"] { background: #fff; font-weight: bold; }
.legend .heating { color: #ff0000; }
.legend .cooling { color: #0000ff; }
#report { white-space: pre-wrap; margin: 0; }
#alert { padding: 0.5em 1em; background: #ffd040; color: #000; font-weight: bold; border-bottom: 1px solid #a08000; }
#alert button { font: inherit; margin-left: 1em; }
#readout { font-family: "DejaVu Sans Mono", monospace; font-size: 0.85em; margin: 0.3em 0 0; min-height: 1.2em; }
.hint { color: #606060; font-size: 0.8em; margin: 0.2em 0; }
.hint button { font: inherit; padding: 0 0.4em; }
canvas { cursor: crosshair; touch-action: pan-y; }
#eventlist { list-style: none; padding: 0; margin: 0; max-height: 22em; overflow-y: auto; font-family: "DejaVu Sans Mono", monospace; font-size: 0.85em; }
#eventlist li { padding: 0.1em 0; border-bottom: 1px solid #e8e8e8; }
#eventlist li.fault { color: #c00000; }
#eventlist li.end { font-weight: bold; }
#eventlist time { color: #606060; margin-right: 0.8em; }
footer { padding: 0 1em 1em; color: #606060; font-size: 0.85em; }
@media (max-width: 800px) { main { grid-template-columns: minmax(0, 1fr); padding: 0.4em; } #curve { grid-column: 1; grid-row: auto; } }
)QRL";

// The page's script, served unchanged: it reads key from the page's own address and adds it to the
// links and to the live stream at api/live. A default message is JSON with run, reset, status,
// points and events; a new run or a reset drops the points held. A "beat" event sets the
// heartbeat's period and the run's ages. Handlers only set view.dirty; an animation-frame loop and
// a 500 ms timer redraw. Every 250 ms checkStale marks the page stale: with a 2000 ms beat, after
// 5000 ms of silence.
const char* const kScript = R"QRL('use strict';
(function () {
  const key = new URLSearchParams(location.search).get('key');
  const query = key ? '?key=' + encodeURIComponent(key) : '';
  const byId = (id) => document.getElementById(id);
  const view = {
    run: null, pts: [], dirs: [], status: null, events: [], plot: 1,
    colours: { heating: '#ff0000', cooling: '#0000ff' },
    last: 0, dir: 1, determined: false, dirty: true,
    // When the page last heard anything (a message or the heartbeat), and
    // what the heartbeat said: its period, the run's news' ages.
    heardAt: 0, beatEvery: 2000, running: false, interval: 0, lastPointAt: 0,
    // The plot's zoom (x range, null: the whole curve), what was drawn
    // (for the pointer's readout), and whether the first news came.
    zoom: null, drawn: null, loaded: false, wasRunning: false,
  };

  function put(id, text) {
    const e = byId(id);
    const t = text === undefined || text === null ? '' : String(text);
    if (e.textContent !== t) e.textContent = t;
  }

  // A row of the table, left out while it has nothing to say.
  function row(id, text) {
    put(id, text);
    byId(id).parentElement.hidden = byId(id).textContent === '';
  }

  function duration(s) {
    if (typeof s !== 'number' || !isFinite(s) || s < 0) return '';
    s = Math.round(s);
    const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60;
    return h + ':' + String(m).padStart(2, '0') + ':' + String(r).padStart(2, '0');
  }

  function deg(t) { return typeof t === 'number' ? t.toFixed(1) + ' \u00b0C' : ''; }

  function clock(ms) {
    const d = new Date(ms);
    return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0') + ':' +
        String(d.getSeconds()).padStart(2, '0');
  }

  function heard() { view.heardAt = Date.now(); }

  // The news stopped: the whole page says so. Nothing heard for two
  // heartbeats (the program, its computer or the network stopped), or the
  // heartbeat comes but no point for two of the run's point intervals (the
  // program hangs while its server still answers).
  function checkStale() {
    const now = Date.now();
    let since = null, what = '';
    if (view.heardAt > 0 && now - view.heardAt > 2 * view.beatEvery + 1000) {
      since = view.heardAt;
      what = 'Heard nothing since ';
    } else if (view.running && view.interval > 0 && view.lastPointAt > 0 &&
               !(view.status && view.status.phase === 'waiting for nitrogen') &&
               now - view.lastPointAt > 2 * view.interval + 500) {
      since = view.lastPointAt;
      what = 'No new point since ';
    }
    const banner = byId('stale');
    const stale = since !== null;
    document.body.classList.toggle('stale', stale);
    banner.hidden = !stale;
    if (stale) put('stale', what + clock(since) + ' \u2013 the program or the network may have stopped; what is shown is as of then.');
    byId('stale').dataset.since = stale ? clock(since) : '';
    if (view.heardAt > 0) put('news', clock(view.heardAt));
  }

  // The main window's split into heating and cooling: a point's direction is
  // the sign of its temperature change; no change keeps the direction
  // before it; points before the first change take that change's direction.
  function addPoints(list) {
    for (const p of list) {
      const t = p[1];
      let d = view.dir;
      if (view.pts.length > 0 && t !== view.last) {
        d = t > view.last ? 1 : -1;
        if (!view.determined) {
          view.determined = true;
          for (let i = 0; i < view.dirs.length; ++i) view.dirs[i] = d;
        }
      }
      view.pts.push(p);
      view.dirs.push(d);
      view.last = t;
      view.dir = d;
    }
    if (list.length) view.dirty = true;
  }

  function reset() {
    view.pts = []; view.dirs = []; view.last = 0; view.dir = 1; view.determined = false; view.dirty = true;
  }

  function xy(p) {
    switch (view.plot) {
      case 2: return [p[1], p[2] !== 0 ? 1 / p[2] : NaN];
      case 3: return [p[3], p[2]];
      case 4: return [p[3], p[1]];
      default: return [p[1], p[2]];
    }
  }

  // The run's start by its own clock ("yyyy-MM-dd hh:mm:ss"), in ms; 0: unknown.
  function startedMs() {
    const m = view.status && /^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)$/.exec(view.status.started || '');
    return m ? new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]).getTime() : 0;
  }

  function timeAxis() { return (view.plot === 3 || view.plot === 4) && startedMs() > 0; }

  function titles() {
    const t = timeAxis() ? 'time of day (by the program\'s clock)' : 't [s]';
    switch (view.plot) {
      case 2: return ['T [\u00b0C]', '1/TSus [1/(1e-6 SI)]'];
      case 3: return [t, 'TSus [1e-6 SI]'];
      case 4: return [t, 'T [\u00b0C]'];
      default: return ['T [\u00b0C]', 'TSus [1e-6 SI]'];
    }
  }

  function nice(lo, hi) {
    if (!(hi > lo)) { const c = isFinite(lo) ? lo : 0; lo = c - 1; hi = c + 1; }
    const raw = (hi - lo) / 6;
    const p = Math.pow(10, Math.floor(Math.log10(raw)));
    const f = raw / p;
    const step = (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * p;
    return { lo: Math.floor(lo / step) * step, hi: Math.ceil(hi / step) * step, step: step };
  }

  function label(v, step) {
    // A tick that the sums put a hair away from zero is zero.
    if (Math.abs(v) < step * 1e-6) v = 0;
    const d = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
    return Math.abs(v) >= 1e6 || (Math.abs(v) > 0 && Math.abs(v) < 1e-3) ? v.toExponential(1) : v.toFixed(Math.min(d, 6));
  }

  function draw() {
    view.dirty = false;
    const c = byId('plot');
    const g = c.getContext('2d');
    // The canvas as large as it is shown, so that the labels keep their
    // size on a phone.
    const ratio = window.devicePixelRatio || 1;
    const W = Math.max(300, c.clientWidth || 900), H = Math.round(W * 0.6);
    if (c.width !== Math.round(W * ratio) || c.height !== Math.round(H * ratio)) {
      c.width = Math.round(W * ratio);
      c.height = Math.round(H * ratio);
    }
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    const L = W < 500 ? 62 : 80, R = 14, T = 16, B = 46;
    g.fillStyle = '#fff';
    g.fillRect(0, 0, W, H);
    let xlo = Infinity, xhi = -Infinity, ylo = Infinity, yhi = -Infinity;
    const s = view.status;
    if ((view.plot === 1 || view.plot === 2) && s && typeof s.tmax === 'number') {
      xlo = Math.min(s.tmin, s.tmax); xhi = Math.max(s.tmin, s.tmax);
    }
    const pts = view.pts.map(xy);
    const z = view.zoom;
    if (z) { xlo = z.lo; xhi = z.hi; }
    for (const [x, y] of pts) {
      if (!isFinite(x) || !isFinite(y)) continue;
      if (z && (x < z.lo || x > z.hi)) continue;
      if (!z) { xlo = Math.min(xlo, x); xhi = Math.max(xhi, x); }
      ylo = Math.min(ylo, y); yhi = Math.max(yhi, y);
    }
    let sx = nice(xlo, xhi);
    if (z) sx = { lo: z.lo, hi: z.hi, step: nice(z.lo, z.hi).step };
    const sy = nice(ylo, yhi);
    const px = (x) => L + (x - sx.lo) / (sx.hi - sx.lo) * (W - L - R);
    const py = (y) => H - B - (y - sy.lo) / (sy.hi - sy.lo) * (H - T - B);
    g.strokeStyle = '#d0d0d0'; g.lineWidth = 1; g.fillStyle = '#000';
    g.font = '13px "DejaVu Sans", Arial, sans-serif';
    g.textAlign = 'center'; g.textBaseline = 'top';
    // Ticks counted, not summed: no error piles up.
    const yn = Math.round((sy.hi - sy.lo) / sy.step);
    const every = W < 500 ? 2 : 1;
    const t0 = timeAxis() ? startedMs() : 0;
    const first = Math.ceil(sx.lo / sx.step - 1e-9), last = Math.floor(sx.hi / sx.step + 1e-9);
    for (let i = first; i <= last; ++i) {
      const x = i * sx.step;
      g.beginPath(); g.moveTo(px(x), T); g.lineTo(px(x), H - B); g.stroke();
      const text = t0 ? clock(t0 + x * 1000).slice(0, sx.step >= 60 ? 5 : 8) : label(x, sx.step);
      if ((i - first) % every === 0) {
        // A label at the right edge ends there, not beyond it.
        const half = g.measureText(text).width / 2;
        g.fillText(text, Math.min(px(x), W - 2 - half), H - B + 5);
      }
    }
    g.textAlign = 'right'; g.textBaseline = 'middle';
    for (let i = 0; i <= yn; ++i) {
      const y = sy.lo + i * sy.step;
      g.beginPath(); g.moveTo(L, py(y)); g.lineTo(W - R, py(y)); g.stroke();
      g.fillText(label(y, sy.step), L - 6, py(y));
    }
    g.strokeStyle = '#000'; g.strokeRect(L, T, W - L - R, H - T - B);
    const [xt, yt] = titles();
    g.textAlign = 'center'; g.textBaseline = 'bottom'; g.fillText(xt, L + (W - L - R) / 2, H - 4);
    g.save(); g.translate(16, T + (H - T - B) / 2); g.rotate(-Math.PI / 2);
    g.textBaseline = 'middle'; g.fillText(yt, 0, 0); g.restore();
    g.save();
    g.beginPath(); g.rect(L, T, W - L - R, H - T - B); g.clip();
    let plotted = 0;
    for (let i = 0; i < pts.length; ++i) {
      const [x, y] = pts[i];
      if (!isFinite(x) || !isFinite(y)) continue;
      const colour = view.dirs[i] > 0 ? view.colours.heating : view.colours.cooling;
      if (i > 0) {
        const [x0, y0] = pts[i - 1];
        if (isFinite(x0) && isFinite(y0)) {
          g.strokeStyle = colour; g.beginPath(); g.moveTo(px(x0), py(y0)); g.lineTo(px(x), py(y)); g.stroke();
        }
      }
      g.fillStyle = colour;
      g.fillRect(Math.round(px(x)) - 2, Math.round(py(y)) - 2, 5, 5);
      ++plotted;
    }
    g.restore();
    c.dataset.plotted = String(plotted);
    view.drawn = { pts: pts, px: px, py: py, L: L, R: R, T: T, B: B, W: W, H: H, sx: sx };
  }

  // The canvas's x in the plot's units, from a pointer event.
  function dataX(ev) {
    const d = view.drawn;
    const r = byId('plot').getBoundingClientRect();
    const cx = ev.clientX - r.left;
    return d.sx.lo + (cx - d.L) / (d.W - d.L - d.R) * (d.sx.hi - d.sx.lo);
  }

  // The point nearest the pointer, told below the plot.
  function readout(ev) {
    const d = view.drawn;
    if (!d || !d.pts.length) return;
    const r = byId('plot').getBoundingClientRect();
    const cx = ev.clientX - r.left, cy = ev.clientY - r.top;
    let best = -1, bestD = Infinity;
    for (let i = 0; i < d.pts.length; ++i) {
      const [x, y] = d.pts[i];
      if (!isFinite(x) || !isFinite(y)) continue;
      const dx = d.px(x) - cx, dy = d.py(y) - cy, dd = dx * dx + dy * dy;
      if (dd < bestD) { bestD = dd; best = i; }
    }
    if (best < 0 || bestD > 40 * 40) { put('readout', '\u00a0'); return; }
    const p = view.pts[best];
    const t0 = startedMs();
    put('readout', 'Point ' + p[0] + ': T ' + p[1].toFixed(1) + ' \u00b0C, TSus ' + p[2].toFixed(1) +
        ' [1e-6 SI], t ' + duration(p[3]) + (t0 ? ' (' + clock(t0 + p[3] * 1000) + ')' : ''));
  }

  function setZoom(z) {
    view.zoom = z;
    byId('unzoom').disabled = !z;
    view.dirty = true;
  }

  // Something the watcher should not miss: the run's end, a fault.
  function alertOf(text) {
    if (!view.loaded) return;
    put('alerttext', text);
    byId('alert').hidden = false;
    if (!document.title.startsWith('(!) ')) document.title = '(!) ' + document.title;
  }

  // What the server said of the run's news: the time of its last point by
  // this page's clock, and the interval between points.
  function ages(a) {
    view.running = a.running === true || a.state === 'running';
    view.interval = typeof a.pointInterval === 'number' ? a.pointInterval * 1000 : 0;
    view.lastPointAt = typeof a.lastPointAge === 'number' ? Date.now() - a.lastPointAge * 1000 : 0;
  }

  function showStatus(s) {
    view.status = s;
    ages(s);
    if (view.wasRunning && s.state !== 'running' && s.summary)
      alertOf('The run of ' + (s.summary.specimen || 'the specimen') + ' ended at ' + (s.summary.ended || '') +
              (s.summary.stopped ? ' (stopped)' : ''));
    view.wasRunning = s.state === 'running';
    if (s.colours) view.colours = s.colours;
    const running = s.state === 'running';
    put('specimen', s.specimen ? s.specimen : 'Quirel');
    document.title = (byId('alert').hidden ? '' : '(!) ') + 'Quirel' + (s.specimen ? ' \u2013 ' + s.specimen : '');
    const st = byId('state');
    st.dataset.state = s.state;
    put('state', running ? 'Running' : (s.run ? 'Idle \u2013 run ended' : 'Idle'));
    put('statusline', s.statusLine);
    byId('statusline').hidden = !s.statusLine;
    row('unit', s.unit);
    row('phase', s.phase);
    row('target', running && typeof s.target === 'number' ? s.target + ' \u00b0C' : '');
    row('temperature', running ? deg(s.temperature) : '');
    row('heating', running && typeof s.heatVolts === 'number' && typeof s.heatAmps === 'number' ?
        s.heatVolts.toFixed(1) + ' V, ' + s.heatAmps.toFixed(2) + ' A' : '');
    row('water', running && typeof s.water === 'number' ? s.water.toFixed(2) + ' l/min' : '');
    put('points', s.points);
    row('started', s.started);
    row('elapsed', running ? duration(s.runSeconds) : '');
    row('datafile', s.fileName);
    const sum = byId('summary');
    const showSummary = !running && !!s.summary;
    sum.hidden = !showSummary;
    if (showSummary) {
      put('summarytitle', 'Last run: ' + (s.summary.specimen || '') + (s.summary.ended ? ', ended ' + s.summary.ended : ''));
      put('report', s.summary.report.replace(/\r\n/g, '\n') + '\n\nPoints: ' + s.summary.points +
          (s.summary.pointsOnDisk !== s.summary.points ? ' (in the data file: ' + s.summary.pointsOnDisk + ')' : ''));
    }
    view.dirty = true;
  }

  function addEvents(list) {
    const ol = byId('eventlist');
    for (const e of list) {
      const li = document.createElement('li');
      const tm = document.createElement('time');
      tm.textContent = e.time;
      li.appendChild(tm);
      li.appendChild(document.createTextNode(e.text));
      if (e.text.startsWith('##')) {
        li.className = 'fault';
        alertOf('Fault at ' + e.time + ': ' + e.text.replace(/^##\s*/, ''));
      }
      else if (e.text.startsWith('END of measurement')) li.className = 'end';
      ol.insertBefore(li, ol.firstChild);
    }
    while (ol.children.length > 100) ol.removeChild(ol.lastChild);
  }

  function onMessage(ev) {
    heard();
    let m;
    try { m = JSON.parse(ev.data); } catch (e) { return; }
    if (m.run !== view.run || m.reset) { reset(); view.run = m.run; }
    if (m.status) showStatus(m.status);
    if (m.points) addPoints(m.points);
    if (m.events) addEvents(m.events);
    view.loaded = true;
    checkStale();
  }

  function onBeat(ev) {
    heard();
    try {
      const b = JSON.parse(ev.data);
      if (typeof b.every === 'number' && b.every > 0) view.beatEvery = b.every;
      if (b.run) ages(b.run);
    } catch (e) { /* a beat is a beat */ }
    checkStale();
  }

  function choosePlot(n) {
    view.plot = n;
    setZoom(null);
    for (const b of document.querySelectorAll('#plottypes button'))
      b.setAttribute('aria-pressed', String(Number(b.dataset.plot) === n));
    view.dirty = true;
  }

  function frame() {
    if (view.dirty) draw();
    requestAnimationFrame(frame);
  }

  document.addEventListener('DOMContentLoaded', function () {
    byId('csv').href = 'points.csv' + query;
    byId('cur').href = 'data.cur' + query;
    for (const b of document.querySelectorAll('#plottypes button'))
      b.addEventListener('click', () => choosePlot(Number(b.dataset.plot)));
    choosePlot(1);
    const source = new EventSource('api/live' + query);
    source.onmessage = onMessage;
    source.addEventListener('beat', onBeat);
    heard();
    setInterval(checkStale, 250);
    window.addEventListener('resize', function () { view.dirty = true; });
    const plot = byId('plot');
    let dragFrom = null;
    plot.addEventListener('mousemove', readout);
    plot.addEventListener('mouseleave', function () { put('readout', '\u00a0'); });
    plot.addEventListener('mousedown', function (ev) { if (view.drawn) dragFrom = { x: ev.clientX, v: dataX(ev) }; });
    plot.addEventListener('mouseup', function (ev) {
      if (dragFrom && Math.abs(ev.clientX - dragFrom.x) > 8) {
        const v = dataX(ev);
        setZoom({ lo: Math.min(v, dragFrom.v), hi: Math.max(v, dragFrom.v) });
      }
      dragFrom = null;
    });
    plot.addEventListener('dblclick', function () { setZoom(null); });
    byId('unzoom').addEventListener('click', function () { setZoom(null); });
    byId('alertok').addEventListener('click', function () {
      byId('alert').hidden = true;
      document.title = document.title.replace(/^\(!\) /, '');
    });
    source.onerror = function () {
      const st = byId('state');
      st.dataset.state = 'lost';
      put('state', 'Connection lost \u2013 trying again');
    };
    source.onopen = function () { heard(); if (view.status) showStatus(view.status); };
    requestAnimationFrame(frame);
    // Headless browsers may not paint frames: draw on a timer as well.
    setInterval(function () { if (view.dirty) draw(); }, 500);
  });
})();
)QRL";

}  // namespace

// Builds the page's markup for one key query, such as "?key=ab", which turns "app.js@Q@" into
// "app.js?key=ab"; with an empty keyQuery the markers are just taken out.
std::string Page_Html(const std::string& keyQuery) {
  // A fresh copy on each call, since kHtml is constant text and the query may differ from one call
  // to the next.
  std::string html = kHtml;
  // Each search starts where the last replacement ended, so text inside keyQuery is never searched
  // again: a keyQuery holding "@Q@" is not expanded in turn and the loop still ends once kHtml's
  // own markers are used up.
  for (std::size_t at = html.find("@Q@"); at != std::string::npos; at = html.find("@Q@", at)) {
    // Three is the length of "@Q@"; the marker goes and keyQuery takes its place.
    html.replace(at, 3, keyQuery);
    // Past the inserted query, not past the marker's old length; with an empty keyQuery this
    // leaves at where it was, and the next find starts at the text that followed the marker.
    at += keyQuery.size();
  }
  // Returned by value: each caller owns its own markup, unlike the three functions below, which
  // share one string each.
  return html;
}

// The script is the same for every page, so it is built once and handed out by reference; unlike
// the markup it needs no key, since it reads the key from location.search itself.
const std::string& Page_Script() {
  // A function-local static: built from kScript on the first call only, once even when several
  // threads make that first call together, and kept until the program ends, so the returned
  // reference never dangles.
  static const std::string script = kScript;
  // A reference, so no caller copies the script's text; a caller must not hold on to it past the
  // program's end.
  return script;
}

// The page's icon as SVG text, the one the markup's icon link asks for (favicon.svg): a circle of
// radius 6.5 centred in a 16 by 16 box, orange with a black ring. Like the script and the style
// sheet, it is built once on the first call and shared.
const std::string& Page_Icon() {
  // A furnace's glow in a ring: the page among the browser's tabs.
  static const std::string icon =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"
      "<circle cx=\"8\" cy=\"8\" r=\"6.5\" fill=\"#ff8000\" stroke=\"#000\" stroke-width=\"1.5\"/></svg>";
  // The same static string on every call, for the lifetime of the program.
  return icon;
}

// The style sheet for the page, the same for every page and key, built once and handed out by
// reference like the script.
const std::string& Page_Style() {
  // Built from kStyle on the first call only, once even when that call comes from several threads
  // at the same time.
  static const std::string style = kStyle;
  // Callers share this one string; none of them gets a copy of its own.
  return style;
}

}  // namespace quirel::web
