// The fingerprint script in real Chromium: one believable device per profile seed, the same on
// every visit and restart, in pages, frames and workers, with patches a page cannot tell apart
// from the browser's own functions.

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include <boost/json.hpp>
#include <map>
#include <set>

#include "browser_fixture.h"
#include "tool/page_scripts.h"

using namespace std::chrono_literals;
using namespace ZorvWeb::platform;
using ZorvWeb::testing::BrowserFixture;

namespace {

namespace json = boost::json;

// The profile's switches as the host fills them; unset texts stay as their placeholders.
struct Switches {
  std::string seed = "7";
  std::string zone;  // empty: the time-zone switch off
  std::string locale = "en";
  std::string language;     // empty: the language switch off
  bool all = true;          // web RTC, GPU info, fonts, audio, client rects
  bool gpu_off = false;     // the browser runs without its GPU
  bool mac_safari = false;  // platform kind 3 or 5
  bool mac_agent = false;   // platform kind 2 or 3
  std::string ua;           // with mac_agent
};

// Every switch on, with the profile's time zone and language.
Switches InZone(const std::string& zone, const std::string& language = "") {
  Switches s;
  s.zone = zone;
  s.language = language;
  return s;
}

std::string JsEscaped(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '"' || c == '\\' || c == '\'') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out;
}

std::string Filled(const Switches& s) {
  const auto tf = [](bool b) { return std::string(b ? "true" : "false"); };
  std::vector<std::pair<std::string, std::string>> values = {
      {"mynameIsmacSafari", tf(s.mac_safari)},
      {"mynameIsuserAgent", tf(s.mac_agent)},
      {"mynameIsLang", tf(!s.language.empty())},
      {"mynameIsTimeZone", tf(!s.zone.empty())},
      {"mynameIsWebrtc", tf(s.all)},
      {"mynameIsGpu", tf(s.gpu_off)},
      {"mynameIsGpInfo", tf(s.all)},
      {"mynameIsFont", tf(s.all)},
      {"mynameIsAudio", tf(s.all)},
      {"mynameIsClientRects", tf(s.all)},
      {"mynamee1", s.seed},
  };
  if (!s.language.empty()) values.push_back({"mynameIsLan1", s.language});
  if (s.mac_agent) values.push_back({"mynameIsmacuserAgent", s.ua});
  if (!s.zone.empty()) {
    values.push_back({"mynameIsTimeZonlocale", s.locale});
    values.push_back({"mynameIsTimeZonzone", s.zone});
    values.push_back({"mynameIsTimeoffset", "0"});
  }
  std::string text(ZorvWeb::page_scripts::fingerprint);
  for (const auto& [name, value] : values) {
    const std::string quoted = "\"" + name + "\"";
    for (std::size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 1))
      text.replace(at, quoted.size(), "\"" + JsEscaped(value) + "\"");
  }
  return text;
}

// Every address of this machine's interfaces but loopback, as text.
std::set<std::string> MachineAddresses() {
  std::set<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6)) continue;
    char host[NI_MAXHOST];
    const socklen_t len = a->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (getnameinfo(a->ifa_addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) {
      std::string h(host);
      h = h.substr(0, h.find('%'));
      // Loopback names no machine: every offer carries 127.0.0.1 in its origin line.
      if (h != "127.0.0.1" && h != "::1") out.insert(h);
    }
  }
  freeifaddrs(list);
  return out;
}

const char* kFingerprintPage =
    "<script src='/fp.umd.js'></script><script>"
    "FingerprintJS.load({monitoring: false}).then(a => Promise.all([a.get(), a.get()])).then(([r, again]) => "
    "{"
    " window.fp = {id: r.visitorId, again: again.visitorId, canvas: "
    "JSON.stringify(r.components.canvas.value),"
    " audio: r.components.audio.value, fonts: r.components.fonts.value,"
    " webgl: JSON.stringify(r.components.webGlBasics && r.components.webGlBasics.value)}; },"
    " e => { window.fp = {error: String(e)}; });</script>";

// The candidates a connection gathers, once gathering ends.
const char* kRtcPage = R"(<script>
  window.rtc = null;
  const pc = new RTCPeerConnection({});
  const found = [];
  pc.onicecandidate = e => { if (e.candidate) found.push(e.candidate.candidate); else done(); };
  const done = () => { window.rtc = {found, sdp: pc.localDescription ? pc.localDescription.sdp : '',
                        policy: pc.getConfiguration().iceTransportPolicy}; };
  pc.createDataChannel('x');
  pc.createOffer().then(o => pc.setLocalDescription(o));
  setTimeout(done, 8000);
</script>)";

// What a page and its frames read of the time: zone, offsets and fields for two instants.
const char* kTimeProbe = R"(
  const timeProbe = () => {
    const at = (ms) => {
      const d = new Date(ms);
      const f = {};
      for (const p of new Intl.DateTimeFormat('en-US', {hourCycle: 'h23', year: 'numeric', month: 'numeric',
                      day: 'numeric', hour: 'numeric', minute: 'numeric'}).formatToParts(d)) f[p.type] = p.value;
      return {offset: d.getTimezoneOffset(), hours: d.getHours(), intlHours: +f.hour, date: d.getDate(),
              intlDate: +f.day, text: d.toString(), local: new Date(d.getFullYear(), d.getMonth(), d.getDate(),
              d.getHours(), d.getMinutes()).getTime() === ms, parsed: Date.parse(d.toString()) === ms};
    };
    return {zone: Intl.DateTimeFormat().resolvedOptions().timeZone,
            temporal: self.Temporal ? Temporal.Now.timeZoneId() + ' ' + Temporal.Now.zonedDateTimeISO().timeZoneId : null,
            winter: at(Date.UTC(2027, 0, 15, 17, 0)), summer: at(Date.UTC(2027, 6, 15, 17, 0))};
  };
)";

// The functions and getters the script may replace, read as a page would test them.
const char* kNativeProbe = R"((() => {
  const fns = {
    'Function.prototype.toString': Function.prototype.toString,
    'Date': Date, 'Date.parse': Date.parse, 'Intl.DateTimeFormat': Intl.DateTimeFormat,
    'RTCPeerConnection': RTCPeerConnection,
  };
  const methods = [[Date.prototype, 'Date', ['getTimezoneOffset', 'getHours', 'getDate', 'getDay', 'getFullYear',
      'getMonth', 'getMinutes', 'getSeconds', 'getYear', 'setHours', 'setDate', 'setFullYear', 'setMonth', 'setMinutes',
      'setSeconds', 'toString', 'toDateString', 'toTimeString', 'toLocaleString', 'toLocaleDateString', 'toLocaleTimeString']],
    [HTMLCanvasElement.prototype, 'HTMLCanvasElement', ['toDataURL', 'toBlob']],
    [CanvasRenderingContext2D.prototype, 'CanvasRenderingContext2D', ['getImageData']],
    [OffscreenCanvas.prototype, 'OffscreenCanvas', ['convertToBlob']],
    [WebGLRenderingContext.prototype, 'WebGLRenderingContext', ['getParameter', 'readPixels']],
    [WebGL2RenderingContext.prototype, 'WebGL2RenderingContext', ['getParameter', 'readPixels']],
    [AudioBuffer.prototype, 'AudioBuffer', ['getChannelData', 'copyFromChannel']],
    [Element.prototype, 'Element', ['getBoundingClientRect', 'getClientRects']],
    [Range.prototype, 'Range', ['getBoundingClientRect', 'getClientRects']],
    [RTCPeerConnection.prototype, 'RTCPeerConnection', ['setConfiguration', 'getConfiguration']]];
  for (const [obj, label, names] of methods) for (const n of names) fns[label + '.' + n] = obj[n];
  const getters = [[Navigator.prototype, 'Navigator', ['language', 'languages', 'platform', 'userAgent', 'appVersion']],
    [Screen.prototype, 'Screen', ['availHeight', 'availTop']], [window, 'window', ['outerWidth', 'outerHeight']],
    [HTMLElement.prototype, 'HTMLElement', ['offsetWidth', 'offsetHeight']],
    [HTMLIFrameElement.prototype, 'HTMLIFrameElement', ['contentWindow', 'contentDocument']]];
  for (const [obj, label, names] of getters) for (const n of names) {
    const d = Object.getOwnPropertyDescriptor(obj, n);
    fns['get ' + label + '.' + n] = d.get;
  }
  const out = {};
  const ts = Function.prototype.toString;
  for (const [k, f] of Object.entries(fns)) {
    let thrown = null;
    try { f.call({}); } catch (e) { thrown = e.constructor.name + ': ' + String(e.stack).replace(/:\d+:\d+/g, ''); }
    out[k] = {text: ts.call(f), viaMethod: f.toString(), string: String(f), name: f.name, length: f.length,
              own: Reflect.ownKeys(f).map(String).sort(), proto: Object.getPrototypeOf(f) === Function.prototype,
              ctorProto: f.prototype ? f.prototype.constructor === f : null, thrown};
  }
  const descs = {};
  for (const [obj, label] of [[Date.prototype, 'Date.prototype'], [Navigator.prototype, 'Navigator.prototype'],
       [HTMLElement.prototype, 'HTMLElement.prototype'], [Screen.prototype, 'Screen.prototype'], [Intl, 'Intl'], [Date, 'Date'], [RTCPeerConnection.prototype, 'RTC'],
       [Function.prototype, 'Function.prototype'], [navigator, 'navigator'], [document, 'document']])
    descs[label] = Reflect.ownKeys(obj).map(k => {
      const d = Object.getOwnPropertyDescriptor(obj, k);
      return String(k) + ':' + Object.keys(d).join('/') + ':' + [d.writable, d.enumerable, d.configurable].join('/');
    });
  // The browser layer's own message channel has a name of its own in every view.
  return {fns: out, descs, globals: Object.getOwnPropertyNames(window).map(n => n.replace(/^__zwv[bd].*/, '__zwv')).sort(),
          symbols: Object.getOwnPropertySymbols(window).map(String),
          toStringOfToString: ts.call(ts), webkitRtc: window.webkitRTCPeerConnection === RTCPeerConnection,
          dtfCtor: Intl.DateTimeFormat.prototype.constructor === Intl.DateTimeFormat,
          dateCtor: Date.prototype.constructor === Date, notNew: typeof Date(), instance: new Date() instanceof Date};
})())";

// What a shared or a service worker reads, sent to whoever connects or asks.
const char* kDeviceWorker = R"(
  const read = () => {
    const gl = new OffscreenCanvas(4, 4).getContext('webgl');
    const ext = gl && gl.getExtension('WEBGL_debug_renderer_info');
    return {renderer: ext ? gl.getParameter(ext.UNMASKED_RENDERER_WEBGL) : null,
            offset: new Date(2027, 0, 1).getTimezoneOffset(), language: navigator.language};
  };
  onconnect = e => e.ports[0].postMessage(read());
  addEventListener('message', e => e.source.postMessage(read()));
)";

// Readings that vary with the seed, taken twice in a page, in a fresh frame of the page and
// in a worker.
const char* kDevicePage =
    R"(<body><div id=box style="position:absolute;left:10.3px;top:7.7px;width:33.1px">box</div><script>
  const read = (w) => {
    const c = w.document.createElement('canvas');
    c.width = 60; c.height = 20;
    const x = c.getContext('2d');
    x.fillStyle = '#f60'; x.fillRect(0, 0, 60, 20); x.fillStyle = '#069'; x.font = '11pt Arial'; x.fillText('Cwm fjord', 2, 15);
    const gl = w.document.createElement('canvas').getContext('webgl');
    const ext = gl && gl.getExtension('WEBGL_debug_renderer_info');
    const r = w.document.getElementById('box') ? w.document.getElementById('box').getBoundingClientRect() : null;
    const width = (family) => {
      const span = w.document.createElement('span');
      span.style.position = 'absolute';
      span.style.fontSize = '48px';
      span.style.fontFamily = family;
      span.textContent = 'mmMwWLliI0fiflO&1';
      w.document.body.appendChild(span);
      const v = [span.offsetWidth, span.offsetHeight];
      span.remove();
      return v;
    };
    const fonts = {base: width('monospace'), windows: width("'Calibri', monospace"),
                   machine: width("'DejaVu Sans', monospace")};
    return {canvas: c.toDataURL(), pixels: Array.from(x.getImageData(0, 0, 8, 1).data).join(','),
            renderer: ext ? gl.getParameter(ext.UNMASKED_RENDERER_WEBGL) : null,
            vendor: ext ? gl.getParameter(ext.UNMASKED_VENDOR_WEBGL) : null,
            rect: r ? [r.x, r.y, r.width] : null, fonts, offset: new Date(2027, 0, 1).getTimezoneOffset(),
            language: w.navigator.language, languages: w.navigator.languages instanceof w.Array};
  };
  window.dev = {first: read(window), second: read(window)};
  const f = document.createElement('iframe');
  document.body.appendChild(f);
  window.dev.frame = read(f.contentWindow);
  const worker = new Worker(URL.createObjectURL(new Blob([`
    const gl = new OffscreenCanvas(4, 4).getContext('webgl');
    const ext = gl && gl.getExtension('WEBGL_debug_renderer_info');
    postMessage({renderer: ext ? gl.getParameter(ext.UNMASKED_RENDERER_WEBGL) : null,
                 offset: new Date(2027, 0, 1).getTimezoneOffset(), language: navigator.language,
                 zone: Intl.DateTimeFormat().resolvedOptions().timeZone});`])));
  worker.onmessage = e => { window.dev.worker = e.data; };
  const shared = new SharedWorker('/device-worker.js');
  shared.port.onmessage = e => { window.dev.shared = e.data; };
  shared.port.start();
  navigator.serviceWorker.register('/device-worker.js').then(() => navigator.serviceWorker.ready).then(reg => {
    navigator.serviceWorker.onmessage = e => { window.dev.service = e.data; };
    reg.active.postMessage('read');
  });
  window.dev.zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
</script>)";

class Fingerprint : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = f_.Server();
    s.Route("/fp", {200, "text/html", kFingerprintPage, {}});
    s.Route("/rtc", {200, "text/html", kRtcPage, {}});
    s.Route("/device", {200, "text/html", kDevicePage, {}});
    s.Route("/device-worker.js", {200, "text/javascript", kDeviceWorker, {}});
    s.Route("/blank", {200, "text/html", "<body>x</body>", {}});
    s.Route("/time",
            {200,
             "text/html",
             std::string("<script>") + kTimeProbe +
                 "window.time = {page: timeProbe()};"
                 "window.addEventListener('message', e => { window.time.frame = e.data; });</script>"
                 "<iframe src='http://" +
                 ZorvWeb::testing::kOtherSite + ":" + std::to_string(s.Port()) + "/time-frame'></iframe>",
             {}});
    s.Route("/time-frame",
            {200,
             "text/html",
             std::string("<script>") + kTimeProbe + "parent.postMessage(timeProbe(), '*');</script>",
             {}});
    f_.ServePageLibrary("/fp.umd.js", "@fingerprintjs/fingerprintjs/dist/fp.umd.js");
    f_.ServeBotd();
  }

  // A browser on `folder` whose view runs the filled script (none with `script` unset).
  struct Browser {
    std::shared_ptr<BrowserEnvironment> env;
    std::shared_ptr<WebView> view;
  };
  Browser Open(const std::string& folder, const std::optional<Switches>& script,
               const std::string& arguments = "") {
    EnvironmentOptions options;
    options.additional_browser_arguments = arguments;
    // A Windows desktop, as most profiles are.
    options.user_agent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/141.0.0.0 "
        "Safari/537.36";
    Browser b;
    b.env = f_.Launch(folder, std::move(options));
    if (!b.env) return b;
    b.view = f_.NewView(*b.env);
    if (b.view && script) {
      auto added = f_.Await(b.view->AddScriptToExecuteOnDocumentAndWorkerCreated(Filled(*script)));
      EXPECT_TRUE(added) << added.ErrorText();
    }
    return b;
  }
  void Close(Browser& b) {
    if (b.view) b.view->Close();
    if (b.env) f_.Await(b.env->Close());
    b = {};
  }
  // A browser of its own in `folder` that loads `path` once, then closes: what Read gives.
  json::object ReadOnce(const std::string& folder, const std::optional<Switches>& script, const std::string& path,
                        const std::string& global, const std::string& arguments = "") {
    auto b = Open(folder, script, arguments);
    if (!b.view) {
      ADD_FAILURE() << "no browser in " << folder;
      return {};
    }
    auto v = Read(b, path, global);
    Close(b);
    return v;
  }
  // Loads `path` and waits for the page's `global` to be set; its JSON.
  json::object Read(Browser& b, const std::string& path, const std::string& global) {
    EXPECT_TRUE(f_.NavigateAndWait(*b.view, f_.Server().Url(path)));
    EXPECT_TRUE(f_.RunUntil([&] { return f_.Eval(*b.view, "window." + global + " || null") != "null"; }, 60s))
        << global;
    auto v = json::parse(f_.Eval(*b.view, "window." + global + " || {}"));
    return v.is_object() ? v.as_object() : json::object{};
  }

  BrowserFixture f_;
};

// The host fills these sixteen texts with JS-escaped values: each must stand alone inside one
// double-quoted string, or a value could end the string.
TEST(FingerprintScript, EveryPlaceholderIsOneDoubleQuotedString) {
  const std::string text(ZorvWeb::page_scripts::fingerprint);
  for (const char* name : {"mynameIsmacSafari", "mynameIsuserAgent", "mynameIsmacuserAgent", "mynameIsLang",
                           "mynameIsLan1", "mynameIsTimeZone", "mynameIsTimeZonlocale", "mynameIsTimeZonzone",
                           "mynameIsTimeoffset", "mynameIsWebrtc", "mynameIsGpu", "mynameIsGpInfo",
                           "mynameIsFont", "mynameIsAudio", "mynameIsClientRects", "mynamee1"}) {
    const std::string quoted = std::string("\"") + name + "\"";
    std::size_t bare = 0;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) ++bare;
    std::size_t in_quotes = 0;
    for (std::size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 1))
      ++in_quotes;
    EXPECT_EQ(in_quotes, 1u) << name;
    EXPECT_EQ(bare, in_quotes) << name;
  }
}

TEST_F(Fingerprint, FingerprintJsSeesOneVisitorPerSeedAcrossRestarts) {
  const std::string folder_a = f_.NewFolder("a");
  Switches a;
  a.seed = "1001";
  Switches b;
  b.seed = "2002";

  auto browser = Open(folder_a, a);
  ASSERT_TRUE(browser.view);
  auto first = Read(browser, "/fp", "fp");
  ASSERT_FALSE(first.contains("error")) << json::serialize(first);
  // No reading changed between two runs in one page.
  EXPECT_EQ(first.at("id"), first.at("again"));
  Close(browser);

  auto restarted = ReadOnce(folder_a, a, "/fp", "fp");
  EXPECT_EQ(restarted.at("id"), first.at("id")) << json::serialize(first) << "\n"
                                                << json::serialize(restarted);

  auto other = ReadOnce(f_.NewFolder("b"), b, "/fp", "fp");
  EXPECT_NE(other.at("id"), first.at("id"));
  // Each noisy reading differs on its own between the two seeds.
  for (const char* part : {"canvas", "audio", "fonts", "webgl"})
    EXPECT_NE(json::serialize(other.at(part)), json::serialize(first.at(part))) << part;

  auto plain = ReadOnce(f_.NewFolder("plain"), std::nullopt, "/fp", "fp");
  EXPECT_NE(plain.at("id"), first.at("id"));
}

TEST_F(Fingerprint, ReadingsAreStableInAPageAndTheSameInItsFramesAndWorkers) {
  const Switches s = InZone("Asia/Tokyo", "ja-JP");
  auto browser = Open(f_.NewFolder("device"), s);
  ASSERT_TRUE(browser.view);
  auto dev = Read(browser, "/device", "dev");
  ASSERT_TRUE(f_.RunUntil([&] {
    return f_.Eval(*browser.view, "!!(window.dev.worker && window.dev.shared && window.dev.service)") ==
           "true";
  })) << f_.Eval(*browser.view, "window.dev");
  dev = json::parse(f_.Eval(*browser.view, "window.dev")).as_object();
  const auto& first = dev.at("first").as_object();
  EXPECT_EQ(dev.at("second"), dev.at("first"));
  EXPECT_EQ(first.at("offset"), json::value(-540));
  EXPECT_EQ(first.at("language"), json::value("ja-JP"));
  EXPECT_EQ(first.at("languages"), json::value(true));
  EXPECT_EQ(
      f_.Eval(*browser.view, "[navigator.languages === navigator.languages, navigator.languages.join()]"),
      R"([true,"ja-JP,ja"])");
  EXPECT_EQ(dev.at("zone"), json::value("Asia/Tokyo"));
  ASSERT_TRUE(first.at("renderer").is_string()) << json::serialize(first);
  std::string renderer(first.at("renderer").as_string());
  EXPECT_EQ(renderer.find("SwiftShader"), std::string::npos) << renderer;
  EXPECT_EQ(renderer.find("ANGLE ("), 0u) << renderer;
  // The rect moved by less than a 64th of a pixel.
  const auto& rect = first.at("rect").as_array();
  EXPECT_NEAR(rect[0].to_number<double>(), 10.3, 1.0 / 32);
  EXPECT_NE(rect[0].to_number<double>(), 10.3);

  // A usual font of the platform measures unlike the fallback; a font of this machine that
  // the device would not have measures as the fallback does.
  const auto& fonts = first.at("fonts").as_object();
  EXPECT_NE(fonts.at("windows"), fonts.at("base")) << json::serialize(fonts);
  EXPECT_EQ(fonts.at("machine"), fonts.at("base")) << json::serialize(fonts);

  // A frame made by the page, read at once, is the same device.
  const auto& frame = dev.at("frame").as_object();
  for (const char* k : {"canvas", "pixels", "renderer", "vendor", "fonts", "offset", "language", "languages"})
    EXPECT_EQ(frame.at(k), first.at(k)) << k;
  const auto& worker = dev.at("worker").as_object();
  for (const char* kind : {"worker", "shared", "service"}) {
    for (const char* k : {"renderer", "offset", "language"})
      EXPECT_EQ(dev.at(kind).as_object().at(k), first.at(k)) << kind << " " << k;
  }
  EXPECT_EQ(worker.at("zone"), json::value("Asia/Tokyo"));

  // A plain browser draws the same canvas differently, and shows its software renderer.
  auto bare = ReadOnce(f_.NewFolder("plain"), std::nullopt, "/device", "dev");
  EXPECT_NE(bare.at("first").as_object().at("canvas"), first.at("canvas"));
  EXPECT_NE(bare.at("first").as_object().at("renderer"), first.at("renderer"));
  const auto& bare_fonts = bare.at("first").as_object().at("fonts").as_object();
  EXPECT_NE(bare_fonts.at("machine"), bare_fonts.at("base")) << json::serialize(bare_fonts);
  EXPECT_EQ(bare_fonts.at("windows"), bare_fonts.at("base")) << json::serialize(bare_fonts);
  Close(browser);
}

TEST_F(Fingerprint, SwitchesOffLeaveTheBrowsersOwnReadings) {
  auto bare = ReadOnce(f_.NewFolder("plain"), std::nullopt, "/device", "dev").at("first").as_object();

  Switches off;
  off.all = false;
  auto seen = ReadOnce(f_.NewFolder("off"), off, "/device", "dev").at("first").as_object();
  EXPECT_EQ(json::serialize(seen), json::serialize(bare));

  // Without its GPU the browser would name its software renderer: the device names a GPU of
  // its platform instead, and draws as it did.
  std::string own(bare.at("renderer").as_string());
  ASSERT_NE(own.find("SwiftShader"), std::string::npos) << own;
  Switches gpu = off;
  gpu.gpu_off = true;
  seen = ReadOnce(f_.NewFolder("gpu"), gpu, "/device", "dev").at("first").as_object();
  std::string renderer(seen.at("renderer").as_string());
  EXPECT_EQ(renderer.find("SwiftShader"), std::string::npos) << renderer;
  EXPECT_NE(renderer.find("Direct3D11"), std::string::npos) << renderer;
  EXPECT_EQ(seen.at("canvas"), bare.at("canvas"));
}

TEST_F(Fingerprint, WebRtcThroughAProxyShowsNoAddressOfThisMachine) {
  const std::string proxy = "--proxy-server=http://127.0.0.1:" + std::to_string(f_.Server().Port());
  const auto addresses = MachineAddresses();
  ASSERT_FALSE(addresses.empty());
  const auto leaks = [&](const json::object& rtc) {
    std::string all = json::serialize(rtc);
    std::vector<std::string> found;
    for (const auto& a : addresses)
      if (all.find(a) != std::string::npos) found.push_back(a);
    return found;
  };

  // Without the script the browser offers candidates of its own.
  auto bare = ReadOnce(f_.NewFolder("plain"), std::nullopt, "/rtc", "rtc", proxy);
  EXPECT_FALSE(bare.at("found").as_array().empty()) << json::serialize(bare);

  auto rtc = ReadOnce(f_.NewFolder("rtc"), Switches{}, "/rtc", "rtc", proxy);
  EXPECT_TRUE(leaks(rtc).empty()) << json::serialize(rtc);
  for (const auto& c : rtc.at("found").as_array())
    EXPECT_NE(std::string(c.as_string()).find(" typ relay"), std::string::npos) << c;
  EXPECT_EQ(std::string(rtc.at("sdp").as_string()).find("a=candidate"), std::string::npos);
  // The page reads back the policy it asked for.
  EXPECT_EQ(rtc.at("policy"), json::value("all"));
}

TEST_F(Fingerprint, PatchedFunctionsReadAsNativeAndNoGlobalIsAdded) {
  auto plain = Open(f_.NewFolder("plain"), std::nullopt);
  ASSERT_TRUE(plain.view);
  ASSERT_TRUE(f_.NavigateAndWait(*plain.view, f_.Server().Url("/blank")));
  auto bare = json::parse(f_.Eval(*plain.view, kNativeProbe)).as_object();
  Close(plain);

  Switches s = InZone("Europe/Berlin", "de");
  // A Mac kind, whose user agent and screen are patched too.
  s.mac_agent = true;
  s.ua = "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_6_1) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/138.0.0.0 Safari/537.36";
  auto browser = Open(f_.NewFolder("patched"), s);
  ASSERT_TRUE(browser.view);
  ASSERT_TRUE(f_.NavigateAndWait(*browser.view, f_.Server().Url("/blank")));
  auto seen = json::parse(f_.Eval(*browser.view, kNativeProbe)).as_object();
  // The patches are in force: the zone moved.
  EXPECT_EQ(f_.Eval(*browser.view, "Intl.DateTimeFormat().resolvedOptions().timeZone"), "\"Europe/Berlin\"");
  EXPECT_EQ(f_.Eval(*browser.view, "navigator.platform"), "\"MacIntel\"");
  Close(browser);

  ASSERT_FALSE(bare.at("fns").as_object().empty());
  for (const auto& [name, value] : bare.at("fns").as_object()) {
    EXPECT_EQ(json::serialize(seen.at("fns").as_object().at(name)), json::serialize(value)) << name;
    EXPECT_NE(std::string(value.as_object().at("text").as_string()).find("[native code]"), std::string::npos)
        << name;
  }
  for (const char* key : {"descs", "globals", "symbols", "toStringOfToString", "webkitRtc", "dtfCtor",
                          "dateCtor", "notNew", "instance"})
    EXPECT_EQ(json::serialize(seen.at(key)), json::serialize(bare.at(key))) << key;
}

struct ZoneCase {
  const char* zone;
  int winter_offset;
  int summer_offset;
  const char* winter_text;  // in toString
};
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.zone; }

class FingerprintZone : public Fingerprint, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(FingerprintZone, IntlAndDateAgreeInWinterAndSummer) {
  const Switches s = InZone(GetParam().zone);
  auto browser = Open(f_.NewFolder("zone"), s);
  ASSERT_TRUE(browser.view);
  Read(browser, "/time", "time");
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Eval(*browser.view, "!!window.time.frame") == "true"; }));
  auto time = json::parse(f_.Eval(*browser.view, "window.time")).as_object();
  Close(browser);
  for (const char* where : {"page", "frame"}) {
    const auto& t = time.at(where).as_object();
    SCOPED_TRACE(std::string(where) + " " + json::serialize(t));
    EXPECT_EQ(t.at("zone"), json::value(GetParam().zone));
    if (!t.at("temporal").is_null()) {
      EXPECT_EQ(t.at("temporal"), json::value(std::string(GetParam().zone) + " " + GetParam().zone));
    }
    for (const auto& [season, offset] :
         {std::pair{"winter", GetParam().winter_offset}, {"summer", GetParam().summer_offset}}) {
      const auto& at = t.at(season).as_object();
      EXPECT_EQ(at.at("offset"), json::value(offset)) << season;
      EXPECT_EQ(at.at("hours"), at.at("intlHours")) << season;
      EXPECT_EQ(at.at("date"), at.at("intlDate")) << season;
      EXPECT_EQ(at.at("local"), json::value(true)) << season;
      EXPECT_EQ(at.at("parsed"), json::value(true)) << season;
    }
    EXPECT_NE(std::string(t.at("winter").as_object().at("text").as_string()).find(GetParam().winter_text),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, FingerprintZone,
                         ::testing::Values(ZoneCase{"America/New_York", 300, 240,
                                                    "12:00:00 GMT-0500 (Eastern Standard Time)"},
                                           ZoneCase{"Australia/Sydney", -660, -600, "04:00:00 GMT+1100"},
                                           ZoneCase{"Europe/London", 0, -60, "17:00:00 GMT+0000"},
                                           ZoneCase{"Asia/Tokyo", -540, -540, "02:00:00 GMT+0900"}),
                         [](const auto& info) {
                           std::string n = info.param.zone;
                           for (char& c : n)
                             if (c == '/') c = '_';
                           return n;
                         });

struct KindCase {
  const char* name;
  bool mac_safari;
  bool mac_agent;
  const char* ua;        // also the view's user-agent override, as the host sets it
  const char* platform;  // navigator.platform, in the page and in a worker
  const char* renderer;  // texts one of which the GPU renderer holds, separated by "|"
  const char* vendor;    // navigator.vendor
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class FingerprintKind : public Fingerprint, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FingerprintKind, TheDeviceMatchesThePlatformKind) {
  const auto& k = GetParam();
  Switches s;
  s.mac_safari = k.mac_safari;
  s.mac_agent = k.mac_agent;
  s.ua = k.ua;
  auto browser = Open(f_.NewFolder(k.name), s);
  ASSERT_TRUE(browser.view);
  json::object agent{{"userAgent", k.ua}};
  ASSERT_TRUE(f_.Await(
      browser.view->CallDevToolsProtocolMethod("Network.setUserAgentOverride", json::serialize(agent))));
  f_.Server().Route("/kind", {200,
                              "text/html",
                              R"(<script>
    const gl = document.createElement('canvas').getContext('webgl');
    const ext = gl.getExtension('WEBGL_debug_renderer_info');
    window.kind = {ua: navigator.userAgent, platform: navigator.platform, vendor: navigator.vendor,
                   renderer: gl.getParameter(ext.UNMASKED_RENDERER_WEBGL)};
    new Worker(URL.createObjectURL(new Blob(['postMessage([navigator.userAgent, navigator.platform])']))).onmessage =
      e => { window.kind.worker = e.data; };
  </script>)",
                              {}});
  Read(browser, "/kind", "kind");
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Eval(*browser.view, "!!window.kind.worker") == "true"; }));
  auto kind = json::parse(f_.Eval(*browser.view, "window.kind")).as_object();
  // Whatever the kind, the device is no robot.
  auto botd = Read(browser, "/botd", "botd");
  EXPECT_EQ(json::serialize(botd), R"({"bot":false})") << f_.Eval(*browser.view, "window.botdWhy");
  Close(browser);
  EXPECT_EQ(kind.at("ua"), json::value(k.ua));
  EXPECT_EQ(kind.at("platform"), json::value(k.platform));
  EXPECT_EQ(kind.at("vendor"), json::value(k.vendor));
  const std::string renderer(kind.at("renderer").as_string());
  bool known = false;
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t bar = std::string_view(k.renderer).find('|', at);
    known |= renderer.find(std::string(k.renderer).substr(at, bar == std::string::npos ? bar : bar - at)) !=
             std::string::npos;
    at = bar == std::string::npos ? bar : bar + 1;
  }
  EXPECT_TRUE(known) << renderer;
  EXPECT_EQ(json::serialize(kind.at("worker")),
            json::serialize(json::array{json::value(k.ua), json::value(k.platform)}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FingerprintKind,
    ::testing::Values(
        KindCase{"mac_chrome", false, true,
                 "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_6_1) AppleWebKit/537.36 (KHTML, like Gecko) "
                 "Chrome/138.0.0.0 Safari/537.36",
                 "MacIntel", "Metal Renderer|OpenGL Engine", "Google Inc."},
        // A user agent with quotes and a backslash comes through the fill as it is.
        KindCase{"mac_safari", true, true,
                 "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_6_1) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                 "Version/17.4 Safari/605.1.15 \"x\" 'y' \\",
                 "MacIntel", "Apple GPU", "Apple Computer, Inc."},
        KindCase{
            "iphone", true, false,
            "Mozilla/5.0 (iPhone; CPU iPhone OS 18_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/18.5 Mobile/15E148 Safari/604.1",
            "iPhone", "Apple GPU", "Apple Computer, Inc."},
        KindCase{"android", false, false,
                 "Mozilla/5.0 (Linux; Android 13; SM-G981B) AppleWebKit/537.36 (KHTML, like Gecko) "
                 "Chrome/141.0.0.0 Mobile Safari/537.36",
                 "Linux armv81", "Adreno|Mali", "Google Inc."},
        KindCase{"windows", false, false,
                 "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                 "Chrome/141.0.0.0 Safari/537.36",
                 "Win32", "Direct3D11", "Google Inc."},
        KindCase{"linux", false, false,
                 "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/141.0.0.0 "
                 "Safari/537.36",
                 "Linux x86_64", "OpenGL 4", "Google Inc."}),
    [](const auto& info) { return std::string(info.param.name); });

// A new document reads a 0×0 window until the browser sends the window's size, a moment
// after the page's first scripts ran: bot checks that run early (BotD among them) take that
// for a headless browser. The device's window is never 0×0.
TEST_F(Fingerprint, TheWindowHasASizeFromTheDocumentsFirstScriptOn) {
  f_.Server().Route("/early", {200, "text/html",
                               "<script>window.early = {size: [outerWidth, outerHeight, innerWidth, innerHeight]};"
                               "</script>",
                               {}});
  f_.Server().Route("/before", {200, "text/html", "<script>window.before = 1;</script>", {}});
  auto b = Open(f_.NewFolder("device"), Switches{});
  ASSERT_TRUE(b.view);
  // A page after another one is a new document that mostly starts before the browser has
  // sized its window.
  for (int load = 0; load < 4; ++load) {
    SCOPED_TRACE(load);
    Read(b, "/before", "before");
    const auto read = Read(b, "/early", "early");
    ASSERT_TRUE(read.contains("size")) << json::serialize(read);
    const auto& size = read.at("size").as_array();
    const auto n = [&](std::size_t i) { return size.at(i).to_number<double>(); };
    EXPECT_GT(n(3), 0);
    EXPECT_EQ(n(0), n(2)) << json::serialize(size);
    EXPECT_GT(n(1), n(3)) << json::serialize(size);
  }
  Close(b);
}

TEST_F(Fingerprint, AZoneTheBrowserDoesNotKnowLeavesTheClockAsItWas) {
  auto bare = ReadOnce(f_.NewFolder("plain"), std::nullopt, "/time", "time").at("page");

  auto seen = ReadOnce(f_.NewFolder("unknown"), InZone("Nowhere/Atlantis"), "/time", "time").at("page");
  EXPECT_EQ(json::serialize(seen), json::serialize(bare));
}

TEST_F(Fingerprint, BotdSaysNotABotWithEverySwitchOn) {
  const Switches s = InZone("America/New_York", "en");
  auto browser = Open(f_.NewFolder("botd"), s);
  ASSERT_TRUE(browser.view);
  auto botd = Read(browser, "/botd", "botd");
  EXPECT_EQ(json::serialize(botd), R"({"bot":false})") << f_.Eval(*browser.view, "window.botdWhy");
  EXPECT_EQ(f_.Eval(*browser.view, "navigator.webdriver"), "false");
  Close(browser);
}

}  // namespace
