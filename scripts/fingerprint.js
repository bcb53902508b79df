// Fingerprint of a profile: the device a page, its frames and its workers see. The host fills
// each quoted switch with "true"/"false" or a JS-escaped text; a switch left unfilled reads as off.
// Every reading that varies is derived from the profile's seed, so one profile looks the same on
// every visit and two profiles differ. Patches are proxies of the original functions, so names,
// lengths, descriptors, prototypes and toString stay those of the browser; nothing is added to
// any global, and every noise is idempotent, so a frame patched twice reads the same as once.
(function () {
  'use strict';
  const on = (v) => v === 'true';
  const cfg = {
    macSafari: on("mynameIsmacSafari"),
    macUa: on("mynameIsuserAgent"),
    ua: "mynameIsmacuserAgent",
    lang: on("mynameIsLang"),
    language: "mynameIsLan1",
    timeZone: on("mynameIsTimeZone"),
    zoneLocale: "mynameIsTimeZonlocale",
    zone: "mynameIsTimeZonzone",
    // The zone's fixed offset text; unused: the offset comes from the zone's own rules, which
    // know daylight saving (the fixed texts do not, and some are not offsets at all).
    fixedOffset: "mynameIsTimeoffset",
    webrtc: on("mynameIsWebrtc"),
    gpuOff: on("mynameIsGpu"),
    gpuInfo: on("mynameIsGpInfo"),
    font: on("mynameIsFont"),
    audio: on("mynameIsAudio"),
    rects: on("mynameIsClientRects"),
    seed: "mynamee1",
  };

  const G = globalThis;
  const R = Reflect;
  const getDesc = Object.getOwnPropertyDescriptor;
  const defProp = Object.defineProperty;

  // --- seeded noise -------------------------------------------------------------------------
  function hashText(text) {
    let h = 0x811c9dc5;
    for (let i = 0; i < text.length; i++) {
      h ^= text.charCodeAt(i);
      h = Math.imul(h, 0x01000193);
    }
    return h >>> 0;
  }
  function mix(a, b) {
    let h = Math.imul((a ^ Math.imul(b, 0x9e3779b1)) >>> 0, 0x85ebca77);
    h ^= h >>> 13;
    h = Math.imul(h, 0xc2b2ae35);
    h ^= h >>> 16;
    return h >>> 0;
  }
  const SEED = hashText('zorv:' + cfg.seed);
  const pick = (list, salt) => list[mix(SEED, hashText(salt)) % list.length];

  // --- the device's platform ----------------------------------------------------------------
  function platformOf(ua) {
    if (cfg.macSafari && !cfg.macUa) return 'ios';
    if (cfg.macUa) return 'mac';
    if (/iPhone|iPad|iPod/.test(ua)) return 'ios';
    if (/Android/.test(ua)) return 'android';
    if (/Macintosh/.test(ua)) return 'mac';
    if (/X11|Linux|CrOS/.test(ua)) return 'linux';
    return 'win';
  }
  const NAV = G.navigator;
  const PLATFORM = platformOf(NAV ? String(NAV.userAgent) : '');

  // --- native-looking patches ---------------------------------------------------------------
  // Proxy -> the function it stands for; toString of a proxy reads the original's source text.
  const originals = new WeakMap();
  // Errors that pass through a patch lose the patch's own frames, so their stacks read as if
  // the browser's function had thrown. This script's frames carry the name given at its end.
  const frameRe = /\(?([^()\s]*):\d+:\d+\)?$/;
  const OWN = (() => { const m = frameRe.exec(String(new Error().stack).split('\n')[1] || ''); return m ? m[1] : null; })();
  function clean(e) {
    try {
      if (!OWN || !e || typeof e !== 'object') return;
      const stack = e.stack;
      if (typeof stack !== 'string') return;
      const lines = stack.split('\n');
      const kept = lines.filter((l, i) => { const m = i > 0 && frameRe.exec(l); return !(m && m[1] === OWN); });
      if (kept.length !== lines.length) e.stack = kept.join('\n');
    } catch (x) { /* a frozen error keeps its stack */ }
  }
  function wrapFn(fn, handler) {
    const traps = {};
    for (const name of Object.keys(handler)) {
      const trap = handler[name];
      traps[name] = function () {
        try {
          return R.apply(trap, this, arguments);
        } catch (e) {
          clean(e);
          throw e;
        }
      };
    }
    const p = new Proxy(fn, traps);
    originals.set(p, fn);
    return p;
  }
  function hookMethod(obj, name, body) {
    const d = obj && getDesc(obj, name);
    if (!d || typeof d.value !== 'function') return null;
    const orig = d.value;
    const p = wrapFn(orig, { apply: (t, self, args) => body(orig, self, args) });
    defProp(obj, name, { value: p, writable: d.writable, enumerable: d.enumerable, configurable: d.configurable });
    return p;
  }
  function hookGetter(obj, name, body) {
    const d = obj && getDesc(obj, name);
    if (!d || typeof d.get !== 'function') return;
    const orig = d.get;
    const p = wrapFn(orig, { apply: (t, self, args) => body(R.apply(orig, self, args), self, orig) });
    defProp(obj, name, { get: p, set: d.set, enumerable: d.enumerable, configurable: d.configurable });
  }
  // A constructor replaced by a proxy: the global and prototype.constructor both name the proxy.
  function hookClass(owner, name, handler, aliases) {
    const d = owner && getDesc(owner, name);
    if (!d || typeof d.value !== 'function') return null;
    const orig = d.value;
    const p = wrapFn(orig, handler);
    for (const n of [name].concat(aliases || [])) {
      const a = getDesc(owner, n);
      if (a && a.value === orig) defProp(owner, n, { value: p, writable: a.writable, enumerable: a.enumerable, configurable: a.configurable });
    }
    const proto = orig.prototype;
    const c = proto && getDesc(proto, 'constructor');
    if (c && c.value === orig) defProp(proto, 'constructor', { value: p, writable: c.writable, enumerable: c.enumerable, configurable: c.configurable });
    return { orig, proxy: p };
  }
  const guard = (f) => { try { f(); } catch (e) { /* a missing interface leaves that reading as it is */ } };

  // Everything below takes a global object, so a same-origin frame reached before its own copy
  // of this script ran gets the same device.
  // A realm patched once is not patched again, whether its own copy of this script ran first or
  // its parent reached it first: its toString answers a question only this profile's copies ask.
  const ASK = 'q' + mix(SEED, 0x5eed).toString(36) + mix(SEED, 0xfeed).toString(36);
  const ANSWER = 'a' + mix(SEED, 0xa45).toString(36);
  const isPatched = (g) => {
    try {
      const ts = g.Function.prototype.toString;
      return R.apply(ts, ts, [ASK]) === ANSWER;
    } catch (e) {
      return false;
    }
  };
  const patched = new WeakSet();
  function install(g) {
    if (!g || patched.has(g)) return;
    patched.add(g);
    if (isPatched(g)) return;
    guard(() => hookMethod(g.Function.prototype, 'toString', (orig, self, args) => {
      if (args.length === 1 && args[0] === ASK) return ANSWER;
      return R.apply(orig, originals.has(self) ? originals.get(self) : self, args);
    }));
    guard(() => frames(g));
    if (cfg.timeZone && cfg.zone) guard(() => timeZone(g));
    if (cfg.lang && cfg.language) guard(() => language(g));
    guard(() => agent(g));
    guard(() => windowSize(g));
    if (cfg.macUa) guard(() => workArea(g));
    if (cfg.webrtc) guard(() => webrtc(g));
    // What the GPU draws belongs to the GPU's reading: canvas and WebGL pixels go with it.
    if (cfg.gpuInfo) guard(() => canvas(g));
    if (cfg.gpuInfo || cfg.gpuOff) guard(() => webgl(g));
    if (cfg.audio) guard(() => audio(g));
    if (cfg.rects) guard(() => rects(g));
    if (cfg.font) guard(() => fonts(g));
  }

  function frames(g) {
    if (!g.HTMLIFrameElement) return;
    const reach = (w) => { try { if (w && w.Function) install(w); } catch (e) { /* another origin */ } return w; };
    hookGetter(g.HTMLIFrameElement.prototype, 'contentWindow', (w) => reach(w));
    hookGetter(g.HTMLIFrameElement.prototype, 'contentDocument', (doc) => { if (doc) reach(doc.defaultView); return doc; });
  }

  // --- time zone: every local-time reading follows the profile's zone, DST included ----------
  function timeZone(g) {
    const Z = cfg.zone;
    const ODate = g.Date;
    const DP = ODate.prototype;
    const ODTF = g.Intl.DateTimeFormat;
    const getTime = DP.getTime;
    const parseDate = ODate.parse;
    const utc = ODate.UTC;
    const sys = { y: DP.getFullYear, m: DP.getMonth, d: DP.getDate, h: DP.getHours, mi: DP.getMinutes, s: DP.getSeconds, ms: DP.getMilliseconds };
    const parts = new ODTF('en-US', { timeZone: Z, hourCycle: 'h23', era: 'short', year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' });
    const formatToParts = ODTF.prototype.formatToParts;
    // The zone's name in Date texts is in the browser's language, as the browser writes it.
    // Both formats are made before anything is patched: a zone or language the browser does
    // not know leaves the page's clock as it was instead of half changed.
    const lang = cfg.lang && cfg.language ? cfg.language : (NAV && NAV.language) || cfg.zoneLocale || 'en-US';
    let zoneNames;
    try {
      zoneNames = new ODTF(lang, { timeZone: Z, timeZoneName: 'long' });
    } catch (e) {
      zoneNames = new ODTF('en-US', { timeZone: Z, timeZoneName: 'long' });
    }
    const cache = new Map();
    // Minutes east of UTC in the zone at instant t.
    function offsetAt(t) {
      const key = Math.floor(t / 60000);
      const hit = cache.get(key);
      if (hit !== undefined) return hit;
      const f = {};
      for (const p of R.apply(formatToParts, parts, [key * 60000])) f[p.type] = p.value;
      let year = +f.year;
      if (f.era === 'BC' || f.era === 'B') year = 1 - year;
      const local = new ODate(0);
      DP.setUTCFullYear.call(local, year, +f.month - 1, +f.day);
      DP.setUTCHours.call(local, +f.hour, +f.minute, 0, 0);
      const off = Math.round((R.apply(getTime, local, []) - key * 60000) / 60000);
      if (cache.size > 512) cache.clear();
      cache.set(key, off);
      return off;
    }
    const localOf = (t) => t + offsetAt(t) * 60000;
    function fromLocal(l) {
      if (!isFinite(l)) return NaN;
      let t = l - offsetAt(l) * 60000;
      const o2 = offsetAt(t);
      if (l - o2 * 60000 !== t) t = l - o2 * 60000;
      return t;
    }
    const scratch = (t) => new ODate(t);
    // The time value of a Date; for anything else the browser's own method throws its own error.
    const timeOf = (self, orig, args) => {
      try {
        return R.apply(getTime, self, []);
      } catch (e) {
        return R.apply(orig, self, args || []);
      }
    };
    const ufield = (name) => (orig, self, args) => {
      const t = timeOf(self, orig, args);
      return isFinite(t) ? R.apply(DP['getUTC' + name], scratch(localOf(t)), []) : NaN;
    };
    for (const name of ['FullYear', 'Month', 'Date', 'Day', 'Hours', 'Minutes', 'Seconds']) {
      hookMethod(DP, 'get' + name, ufield(name));
    }
    hookMethod(DP, 'getYear', (orig, self, args) => { const t = timeOf(self, orig, args); return isFinite(t) ? R.apply(DP.getUTCFullYear, scratch(localOf(t)), []) - 1900 : NaN; });
    hookMethod(DP, 'getTimezoneOffset', (orig, self, args) => { const t = timeOf(self, orig, args); return isFinite(t) ? -offsetAt(t) : NaN; });
    for (const name of ['FullYear', 'Month', 'Date', 'Hours', 'Minutes', 'Seconds']) {
      hookMethod(DP, 'set' + name, (orig, self, args) => {
        let t = timeOf(self, orig, args);
        if (!isFinite(t)) {
          if (name !== 'FullYear') return NaN;
          t = fromLocal(0);
        }
        const s = scratch(localOf(t));
        R.apply(DP['setUTC' + name], s, args);
        return R.apply(DP.setTime, self, [fromLocal(R.apply(getTime, s, []))]);
      });
    }
    const pad = (n, w) => String(n).padStart(w || 2, '0');
    const DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
    const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
    function dateText(s) {
      const y = R.apply(DP.getUTCFullYear, s, []);
      const year = y < 0 ? '-' + pad(-y, 6) : pad(y, 4);
      return DAYS[R.apply(DP.getUTCDay, s, [])] + ' ' + MONTHS[R.apply(DP.getUTCMonth, s, [])] + ' ' + pad(R.apply(DP.getUTCDate, s, [])) + ' ' + year;
    }
    function timeText(t, s) {
      const off = offsetAt(t);
      const a = Math.abs(off);
      let name = '';
      for (const p of R.apply(formatToParts, zoneNames, [t])) if (p.type === 'timeZoneName') name = p.value;
      return pad(R.apply(DP.getUTCHours, s, [])) + ':' + pad(R.apply(DP.getUTCMinutes, s, [])) + ':' + pad(R.apply(DP.getUTCSeconds, s, [])) +
        ' GMT' + (off < 0 ? '-' : '+') + pad(Math.floor(a / 60)) + pad(a % 60) + (name ? ' (' + name + ')' : '');
    }
    const text = (which) => (orig, self, args) => {
      const t = timeOf(self, orig, args);
      if (!isFinite(t)) return R.apply(orig, self, args);
      const s = scratch(localOf(t));
      if (which === 'date') return dateText(s);
      if (which === 'time') return timeText(t, s);
      return dateText(s) + ' ' + timeText(t, s);
    };
    hookMethod(DP, 'toString', text('all'));
    hookMethod(DP, 'toDateString', text('date'));
    hookMethod(DP, 'toTimeString', text('time'));
    const withZone = (o) => {
      if (o === undefined || o === null) return { timeZone: Z };
      const obj = Object(o);
      if (obj.timeZone !== undefined) return o;
      return Object.create(obj, { timeZone: { value: Z, enumerable: true } });
    };
    for (const name of ['toLocaleString', 'toLocaleDateString', 'toLocaleTimeString']) {
      hookMethod(DP, name, (orig, self, args) => R.apply(orig, self, [args[0], withZone(args[1])].concat(args.slice(2))));
    }
    hookClass(g.Intl, 'DateTimeFormat', {
      construct: (t, args, nt) => R.construct(t, [args[0], withZone(args[1])], nt),
      apply: (t, self, args) => R.apply(t, self, [args[0], withZone(args[1])]),
    });
    // A text without its own zone is local time: read it with the system's rules, then take
    // its fields as the profile zone's local time.
    const hasZone = /(Z|[+-]\d\d:?\d\d|\b(GMT|UTC|UT|[ECMP][SD]T)\b.*)\s*(\([^)]*\))?\s*$/i;
    const dateOnly = /^\s*[+-]?\d{4,6}(-\d\d(-\d\d)?)?\s*$/;
    function parseLocal(s) {
      const t = parseDate(s);
      if (!isFinite(t) || hasZone.test(s) || dateOnly.test(s)) return t;
      const d = new ODate(t);
      const l = new ODate(0);
      DP.setUTCFullYear.call(l, R.apply(sys.y, d, []), R.apply(sys.m, d, []), R.apply(sys.d, d, []));
      DP.setUTCHours.call(l, R.apply(sys.h, d, []), R.apply(sys.mi, d, []), R.apply(sys.s, d, []), R.apply(sys.ms, d, []));
      return fromLocal(R.apply(getTime, l, []));
    }
    const dateClass = hookClass(g, 'Date', {
      construct: (t, args, nt) => {
        if (args.length >= 2) return R.construct(t, [fromLocal(R.apply(utc, t, args))], nt);
        if (args.length === 1 && typeof args[0] === 'string') return R.construct(t, [parseLocal(args[0])], nt);
        return R.construct(t, args, nt);
      },
      apply: (t) => R.apply(DP.toString, new ODate(), []),
    });
    if (dateClass) hookMethod(ODate, 'parse', (orig, self, args) => parseLocal(String(args[0])));
    const now = g.Temporal && g.Temporal.Now;
    if (now) {
      hookMethod(now, 'timeZoneId', (orig, self, args) => { R.apply(orig, self, args); return Z; });
      for (const name of ['zonedDateTimeISO', 'plainDateTimeISO', 'plainDateISO', 'plainTimeISO']) {
        hookMethod(now, name, (orig, self, args) => R.apply(orig, self, [args[0] === undefined ? Z : args[0]].concat(args.slice(1))));
      }
    }
  }

  // --- language -----------------------------------------------------------------------------
  function language(g) {
    const NP = g.Navigator ? g.Navigator.prototype : g.WorkerNavigator && g.WorkerNavigator.prototype;
    if (!NP) return;
    const first = cfg.language;
    const base = first.split('-')[0];
    const list = base !== first ? [first, base] : [first];
    hookGetter(NP, 'language', () => first);
    // One frozen list of the realm's own kind, as the browser gives the same one until the
    // languages change.
    const frozen = g.Object.freeze(g.Array.from(list));
    hookGetter(NP, 'languages', () => frozen);
  }

  // --- the platform the user agent names: navigator.platform as that device's browser has it --
  function agent(g) {
    const NP = g.Navigator ? g.Navigator.prototype : g.WorkerNavigator && g.WorkerNavigator.prototype;
    if (!NP) return;
    if (cfg.macUa && cfg.ua && cfg.ua.indexOf('Mozilla/') === 0) {
      hookGetter(NP, 'userAgent', () => cfg.ua);
      hookGetter(NP, 'appVersion', () => cfg.ua.slice(8));
    }
    const platform = { win: 'Win32', mac: 'MacIntel', ios: 'iPhone', android: 'Linux armv81' }[PLATFORM];
    if (platform) hookGetter(NP, 'platform', () => platform);
    if (cfg.macSafari) hookGetter(NP, 'vendor', () => 'Apple Computer, Inc.');
  }

  // --- the window: its outer size before the browser has sized it -------------------------
  // A document that starts on a new page of the renderer reads a 0×0 window until the browser
  // sends the window's rectangle, a moment after the page's first scripts ran. No shown window
  // is 0×0, so until then the window is the viewport with the browser's toolbar above it (a
  // phone's browser counts no toolbar in its window).
  function windowSize(g) {
    if (!g.document) return;
    const ow = getDesc(g, 'outerWidth');
    const oh = getDesc(g, 'outerHeight');
    const iw = getDesc(g, 'innerWidth');
    const ih = getDesc(g, 'innerHeight');
    if (![ow, oh, iw, ih].every((d) => d && typeof d.get === 'function')) return;
    const TOOLBAR = PLATFORM === 'android' || PLATFORM === 'ios' ? 0 : 87;
    const unsized = (self) => R.apply(ow.get, self, []) === 0 && R.apply(oh.get, self, []) === 0;
    hookGetter(g, 'outerWidth', (value, self) => (value === 0 && unsized(self) ? R.apply(iw.get, self, []) : value));
    hookGetter(g, 'outerHeight', (value, self) => {
      if (value !== 0 || !unsized(self)) return value;
      const inner = R.apply(ih.get, self, []);
      return inner > 0 ? inner + TOOLBAR : value;
    });
  }

  // --- the screen: a Mac desktop leaves room for its menu bar and its Dock ------------------
  // Desktop device emulation reports the whole screen as available, which no Mac does. Where
  // the browser reads no room taken, the menu bar takes the top and a Dock of a seeded height
  // the bottom; a screen that already has a work area keeps it.
  function workArea(g) {
    if (!g.Screen) return;
    const SP = g.Screen.prototype;
    const hd = getDesc(SP, 'height');
    const ah = getDesc(SP, 'availHeight');
    if (!hd || typeof hd.get !== 'function' || !ah || typeof ah.get !== 'function') return;
    const heightOf = hd.get;
    const availOf = ah.get;
    const MENU_BAR = 25;
    const DOCK = pick([56, 62, 70, 78], 'dock');
    const flat = (self) => R.apply(availOf, self, []) === R.apply(heightOf, self, []);
    hookGetter(SP, 'availHeight', (value, self) =>
      (flat(self) && value > MENU_BAR + DOCK ? value - MENU_BAR - DOCK : value));
    hookGetter(SP, 'availTop', (value, self) =>
      (flat(self) && value === 0 && R.apply(heightOf, self, []) > MENU_BAR + DOCK ? MENU_BAR : value));
  }

  // --- WebRTC: only relayed candidates, so neither a local nor a public address of this machine
  // goes past the proxy -------------------------------------------------------------------------
  function webrtc(g) {
    const asked = new WeakMap();
    const relayOnly = (c) => {
      const cfgIn = c === undefined || c === null ? {} : Object(c);
      return Object.create(cfgIn, { iceTransportPolicy: { value: 'relay', enumerable: true } });
    };
    const cls = hookClass(g, 'RTCPeerConnection', {
      construct: (t, args, nt) => {
        const pc = R.construct(t, [relayOnly(args[0])].concat(args.slice(1)), nt);
        asked.set(pc, args[0] && args[0].iceTransportPolicy);
        return pc;
      },
    }, ['webkitRTCPeerConnection']);
    if (!cls) return;
    const P = cls.orig.prototype;
    hookMethod(P, 'setConfiguration', (orig, self, args) => {
      const r = R.apply(orig, self, [relayOnly(args[0])].concat(args.slice(1)));
      asked.set(self, args[0] && args[0].iceTransportPolicy);
      return r;
    });
    hookMethod(P, 'getConfiguration', (orig, self, args) => {
      const c = R.apply(orig, self, args);
      if (c && asked.has(self)) c.iceTransportPolicy = asked.get(self) || 'all';
      return c;
    });
  }

  // --- pixels: the low bit of each opaque pixel's colour follows the seed and the position ----
  function noisePixels(data, width, x0, y0, salt) {
    const s = mix(SEED, salt);
    for (let i = 0, n = data.length >> 2; i < n; i++) {
      const o = i << 2;
      if (data[o + 3] !== 255) continue;
      const x = x0 + (i % width);
      const y = y0 + ((i / width) | 0);
      const h = mix(s, (y << 16) ^ x);
      data[o] = (data[o] & 0xfe) | (h & 1);
      data[o + 1] = (data[o + 1] & 0xfe) | ((h >>> 1) & 1);
      data[o + 2] = (data[o + 2] & 0xfe) | ((h >>> 2) & 1);
    }
  }
  const MAX_PIXELS = 4096 * 4096;
  function canvas(g) {
    const C2D = g.CanvasRenderingContext2D;
    const OC2D = g.OffscreenCanvasRenderingContext2D;
    const origGet = {};
    for (const [name, cls] of [['c', C2D], ['o', OC2D]]) {
      if (!cls) continue;
      origGet[name] = cls.prototype.getImageData;
      hookMethod(cls.prototype, 'getImageData', (orig, self, args) => {
        const img = R.apply(orig, self, args);
        const sx = Math.trunc(+args[0]) || 0;
        const sy = Math.trunc(+args[1]) || 0;
        noisePixels(img.data, img.width, Math.min(sx, sx + (+args[2] || 0)), Math.min(sy, sy + (+args[3] || 0)), 0x2d);
        return img;
      });
    }
    // A copy of the canvas with the noise in it, or null when the canvas is empty or too big.
    function noisyCopy(src, make, ctxName) {
      const w = src.width;
      const h = src.height;
      if (!w || !h || w * h > MAX_PIXELS) return null;
      const copy = make(w, h);
      const ctx = copy.getContext('2d');
      if (!ctx) return null;
      ctx.drawImage(src, 0, 0);
      const img = R.apply(origGet[ctxName], ctx, [0, 0, w, h]);
      noisePixels(img.data, w, 0, 0, 0x2d);
      ctx.putImageData(img, 0, 0);
      return copy;
    }
    if (g.HTMLCanvasElement && g.document && C2D) {
      const HP = g.HTMLCanvasElement.prototype;
      const makeCanvas = (w, h) => {
        const c = g.document.createElement('canvas');
        c.width = w;
        c.height = h;
        return c;
      };
      for (const name of ['toDataURL', 'toBlob']) {
        hookMethod(HP, name, (orig, self, args) => {
          let copy = null;
          try { copy = noisyCopy(self, makeCanvas, 'c'); } catch (e) { copy = null; }
          return R.apply(orig, copy || self, args);
        });
      }
    }
    if (g.OffscreenCanvas && OC2D) {
      hookMethod(g.OffscreenCanvas.prototype, 'convertToBlob', (orig, self, args) => {
        let copy = null;
        try { copy = noisyCopy(self, (w, h) => new g.OffscreenCanvas(w, h), 'o'); } catch (e) { copy = null; }
        return R.apply(orig, copy || self, args);
      });
    }
  }

  // --- WebGL: a believable GPU for the platform, chosen by the seed; noisy read-backs ---------
  const GPUS = {
    win: [
      ['Google Inc. (NVIDIA)', 'ANGLE (NVIDIA, NVIDIA GeForce GTX 1650 Direct3D11 vs_5_0 ps_5_0, D3D11)'],
      ['Google Inc. (NVIDIA)', 'ANGLE (NVIDIA, NVIDIA GeForce GTX 1060 6GB Direct3D11 vs_5_0 ps_5_0, D3D11)'],
      ['Google Inc. (NVIDIA)', 'ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 Direct3D11 vs_5_0 ps_5_0, D3D11)'],
      ['Google Inc. (Intel)', 'ANGLE (Intel, Intel(R) UHD Graphics 630 Direct3D11 vs_5_0 ps_5_0, D3D11)'],
      ['Google Inc. (Intel)', 'ANGLE (Intel, Intel(R) Iris(R) Xe Graphics Direct3D11 vs_5_0 ps_5_0, D3D11)'],
      ['Google Inc. (AMD)', 'ANGLE (AMD, AMD Radeon RX 580 Series Direct3D11 vs_5_0 ps_5_0, D3D11)'],
      ['Google Inc. (AMD)', 'ANGLE (AMD, AMD Radeon(TM) Graphics Direct3D11 vs_5_0 ps_5_0, D3D11)'],
    ],
    mac: [
      ['Google Inc. (Apple)', 'ANGLE (Apple, ANGLE Metal Renderer: Apple M1, Unspecified Version)'],
      ['Google Inc. (Apple)', 'ANGLE (Apple, ANGLE Metal Renderer: Apple M2, Unspecified Version)'],
      ['Google Inc. (Intel Inc.)', 'ANGLE (Intel Inc., Intel(R) Iris(TM) Plus Graphics OpenGL Engine, OpenGL 4.1)'],
      ['Google Inc. (ATI Technologies Inc.)', 'ANGLE (ATI Technologies Inc., AMD Radeon Pro 5300M OpenGL Engine, OpenGL 4.1)'],
    ],
    android: [
      ['Qualcomm', 'Adreno (TM) 730'],
      ['Qualcomm', 'Adreno (TM) 650'],
      ['ARM', 'Mali-G78 MP14'],
      ['ARM', 'Mali-G710 MC10'],
    ],
    ios: [['Apple Inc.', 'Apple GPU']],
    linux: [
      ['Google Inc. (Intel)', 'ANGLE (Intel, Mesa Intel(R) UHD Graphics 630 (CFL GT2), OpenGL 4.6)'],
      ['Google Inc. (Intel)', 'ANGLE (Intel, Mesa Intel(R) Xe Graphics (TGL GT2), OpenGL 4.6)'],
      ['Google Inc. (AMD)', 'ANGLE (AMD, AMD Radeon RX 580 Series (radeonsi, polaris10, LLVM 15.0.6, DRM 3.49), OpenGL 4.6)'],
      ['Google Inc. (NVIDIA Corporation)', 'ANGLE (NVIDIA Corporation, NVIDIA GeForce GTX 1650/PCIe/SSE2, OpenGL 4.5.0)'],
    ],
  };
  function webgl(g) {
    const gpu = cfg.macSafari ? GPUS.ios[0] : pick(GPUS[PLATFORM], 'gpu');
    for (const cls of [g.WebGLRenderingContext, g.WebGL2RenderingContext]) {
      if (!cls) continue;
      const P = cls.prototype;
      hookMethod(P, 'getParameter', (orig, self, args) => {
        const v = R.apply(orig, self, args);
        const masked = !cfg.gpuInfo && !(typeof v === 'string' && /SwiftShader|llvmpipe|Software/i.test(v));
        if (masked) return v;
        if (args[0] === 0x9245) return gpu[0];
        if (args[0] === 0x9246) return gpu[1];
        return v;
      });
      if (cfg.gpuInfo) hookMethod(P, 'readPixels', (orig, self, args) => {
        const r = R.apply(orig, self, args);
        const px = args[6];
        if (px instanceof g.Uint8Array && args[4] === 0x1908 && args[5] === 0x1401) {
          const w = Math.max(1, args[2] | 0);
          noisePixels(px, w, args[0] | 0, args[1] | 0, 0x91);
        }
        return r;
      });
    }
  }

  // --- audio: the lowest bits of rendered samples follow the seed -----------------------------
  function noiseSamples(arr, start) {
    if (!arr || !arr.buffer) return;
    const bits = new Uint32Array(arr.buffer, arr.byteOffset, arr.length);
    const s = mix(SEED, 0xa0d1);
    for (let i = 0; i < bits.length; i++) {
      if ((bits[i] & 0x7fffffff) === 0) continue;
      bits[i] = (bits[i] & ~3) | (mix(s, start + i) & 3);
    }
  }
  function audio(g) {
    const AB = g.AudioBuffer;
    if (!AB) return;
    const done = new WeakSet();
    hookMethod(AB.prototype, 'getChannelData', (orig, self, args) => {
      const data = R.apply(orig, self, args);
      if (!done.has(data)) {
        done.add(data);
        noiseSamples(data, 0);
      }
      return data;
    });
    hookMethod(AB.prototype, 'copyFromChannel', (orig, self, args) => {
      const r = R.apply(orig, self, args);
      if (args[0] instanceof g.Float32Array) noiseSamples(args[0], args[2] >>> 0);
      return r;
    });
  }

  // --- client rects: positions and sizes shifted below a 64th of a pixel ----------------------
  function rects(g) {
    const d = [1, 2, 3, 4].map((k) => (0.1 + (mix(SEED, 0x7ec0 + k) % 800) / 1000) / 64);
    const q = (v, k) => (v ? Math.floor(v * 64) / 64 + d[k] : v);
    const shift = (r) => {
      if (r && (r.width || r.height)) {
        const x = r.x;
        const y = r.y;
        const w = r.width;
        const h = r.height;
        r.x = q(x, 0);
        r.y = q(y, 1);
        r.width = q(w, 2);
        r.height = q(h, 3);
      }
      return r;
    };
    for (const cls of [g.Element, g.Range]) {
      if (!cls) continue;
      hookMethod(cls.prototype, 'getBoundingClientRect', (orig, self, args) => shift(R.apply(orig, self, args)));
      hookMethod(cls.prototype, 'getClientRects', (orig, self, args) => {
        const list = R.apply(orig, self, args);
        for (let i = 0; i < list.length; i++) shift(list[i]);
        return list;
      });
    }
  }

  // --- fonts: the platform's usual fonts, a seeded share of the optional ones; no others -----
  const FONTS = {
    win: {
      core: ['Arial', 'Arial Black', 'Calibri', 'Cambria', 'Cambria Math', 'Candara', 'Comic Sans MS', 'Consolas', 'Constantia', 'Corbel',
        'Courier New', 'Ebrima', 'Franklin Gothic', 'Gabriola', 'Gadugi', 'Georgia', 'Impact', 'Leelawadee', 'Lucida Console',
        'Lucida Sans Unicode', 'Marlett', 'Microsoft Sans Serif', 'Microsoft YaHei', 'MS Gothic', 'MS PGothic', 'MS UI Gothic',
        'MV Boli', 'Palatino Linotype', 'PMingLiU', 'Segoe Print', 'Segoe Script', 'Segoe UI', 'Segoe UI Light', 'SimHei', 'SimSun',
        'Sylfaen', 'Tahoma', 'Times New Roman', 'Trebuchet MS', 'Verdana', 'Webdings', 'Wingdings'],
      optional: ['Agency FB', 'Century', 'Century Gothic', 'Haettenschweiler', 'Lucida Bright', 'Lucida Sans', 'MS Mincho', 'MS Outlook',
        'MS Reference Specialty', 'MT Extra', 'Meiryo UI', 'Microsoft Uighur', 'Monotype Corsiva', 'Pristina', 'Small Fonts', 'Vrinda',
        'Meiryo', 'Bookman Old Style', 'Garamond', 'Book Antiqua'],
    },
    mac: {
      core: ['American Typewriter', 'Andale Mono', 'Arial', 'Arial Black', 'Arial Unicode MS', 'Avenir', 'Avenir Next', 'Baskerville',
        'Chalkboard', 'Cochin', 'Copperplate', 'Courier', 'Courier New', 'Futura', 'Geneva', 'Georgia', 'Gill Sans', 'Helvetica',
        'Helvetica Neue', 'Hiragino Sans', 'Impact', 'Lucida Grande', 'Menlo', 'Monaco', 'Optima', 'Palatino', 'PingFang SC',
        'Times', 'Times New Roman', 'Trebuchet MS', 'Verdana'],
      optional: ['MYRIAD PRO', 'Minion Pro', 'TRAJAN PRO', 'Univers CE 55 Medium', 'Microsoft YaHei', 'Calibri', 'Cambria', 'Segoe UI'],
    },
    android: {
      core: ['Roboto', 'Noto Sans', 'Noto Serif', 'Droid Sans', 'Droid Sans Mono', 'Droid Serif', 'Noto Sans CJK SC', 'Noto Color Emoji',
        'Cutive Mono', 'Coming Soon', 'Dancing Script', 'Carrois Gothic SC'],
      optional: ['Roboto Condensed', 'Noto Sans Mono', 'Source Sans Pro'],
    },
    linux: {
      core: ['DejaVu Sans', 'DejaVu Sans Mono', 'DejaVu Serif', 'Liberation Sans', 'Liberation Serif', 'Liberation Mono',
        'Noto Sans', 'Noto Serif', 'Noto Sans Mono', 'Noto Color Emoji'],
      optional: ['Ubuntu', 'Cantarell', 'FreeSans', 'FreeSerif', 'FreeMono', 'Noto Sans CJK SC', 'Droid Sans Fallback'],
    },
    ios: {
      core: ['Arial', 'Avenir', 'Avenir Next', 'Courier', 'Courier New', 'Georgia', 'Helvetica', 'Helvetica Neue', 'Hiragino Sans',
        'Menlo', 'PingFang SC', 'Palatino', 'Times New Roman', 'Trebuchet MS', 'Verdana'],
      optional: ['Futura', 'Gill Sans', 'Optima', 'Baskerville'],
    },
  };
  const GENERIC = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui', 'ui-serif', 'ui-sans-serif',
    'ui-monospace', 'ui-rounded', 'math', 'emoji', 'fangsong', '-webkit-body', 'inherit', 'initial', 'unset']);
  function allowedFonts() {
    const set = FONTS[PLATFORM];
    const out = new Map();
    for (const f of set.core) out.set(f.toLowerCase(), 0);
    for (const f of set.optional) {
      const h = mix(SEED, hashText('font:' + f));
      if (h & 1) out.set(f.toLowerCase(), 1 + ((h >>> 1) % 3));
    }
    return out;
  }
  function fonts(g) {
    if (!g.HTMLElement) return;
    const allowed = allowedFonts();
    const HP = g.HTMLElement.prototype;
    const ctx = (() => {
      try { return g.document.createElement('canvas').getContext('2d'); } catch (e) { return null; }
    })();
    const measured = new Map();
    // Whether this machine has the family: text in it measures unlike text in each fallback.
    function installed(family) {
      if (!ctx) return false;
      let v = measured.get(family);
      if (v !== undefined) return v;
      const sample = 'mmmmmmmmmmlli1WQ@#';
      v = ['monospace', 'serif', 'sans-serif'].some((base) => {
        ctx.font = '72px ' + base;
        const a = ctx.measureText(sample).width;
        ctx.font = '72px "' + family + '", ' + base;
        return ctx.measureText(sample).width !== a;
      });
      measured.set(family, v);
      return v;
    }
    // A family the page loads itself is the page's, whatever the device has.
    function webFont(key) {
      try {
        for (const face of g.document.fonts) if (face.family.replace(/^["']|["']$/g, '').toLowerCase() === key) return true;
      } catch (e) { /* no font set */ }
      return false;
    }
    const families = (list) => list.split(',').map((s) => s.trim().replace(/^["']|["']$/g, '').trim()).filter(Boolean);
    function styleOf(el) {
      const st = el.style;
      return st && st.fontFamily ? families(st.fontFamily) : null;
    }
    // Sizes of an element whose first family the device must not have: those of its fallback.
    function fallbackSize(el, list, axis, value) {
      if (!ctx) return value;
      const text = el.textContent || '';
      const size = g.getComputedStyle(el).fontSize || '16px';
      ctx.font = size + ' ' + list.map((f) => (GENERIC.has(f.toLowerCase()) ? f : '"' + f + '"')).join(', ');
      const withFont = ctx.measureText(text).width;
      ctx.font = size + ' ' + list.slice(1).map((f) => (GENERIC.has(f.toLowerCase()) ? f : '"' + f + '"')).join(', ');
      const without = ctx.measureText(text).width;
      return axis === 'w' ? Math.round(value - withFont + without) : value;
    }
    const adjust = (axis) => (value, self) => {
      const list = styleOf(self);
      if (!list || !list.length || typeof value !== 'number') return value;
      const first = list[0];
      const key = first.toLowerCase();
      if (GENERIC.has(key)) return value;
      if (allowed.has(key)) {
        if (installed(first) || !value) return value;
        const h = mix(SEED, hashText('size:' + key));
        return value + (axis === 'w' ? 1 + (h % 3) : (h >>> 2) & 1);
      }
      if (list.length > 1 && installed(first) && !webFont(key)) return fallbackSize(self, list, axis, value);
      return value;
    };
    hookGetter(HP, 'offsetWidth', adjust('w'));
    hookGetter(HP, 'offsetHeight', adjust('h'));
  }

  install(G);
})();
//# sourceURL=native
