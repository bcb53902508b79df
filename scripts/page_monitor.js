// Page monitor: every five seconds a cleaned snapshot of the watched text (one element, or the
// whole page), reported to the host when it changed; key presses and mouse movements are
// reported as activity.
(() => {
  // Filled by the host with the watched element's id, name or class (escaped); empty for the
  // whole page.
  const watched = "myname1";
  const wholePage = watched === "";
  const limit = wholePage ? 5000 : 66;
  let last = "";

  function post(message) {
    const webview = globalThis.chrome && globalThis.chrome.webview;
    if (webview) webview.postMessage(message);
  }

  function watchedText() {
    if (wholePage) return document.body.innerText;
    // Each later match overrides the earlier one: id, then name, then class.
    let match = null;
    const byId = document.getElementById(watched);
    if (byId) match = byId;
    const byName = document.getElementsByName(watched)[0];
    if (byName) match = byName;
    const byClass = document.getElementsByClassName(watched)[0];
    if (byClass) match = byClass;
    // An element without rendered text (an SVG element, say) reads as empty.
    return match && typeof match.innerText === "string" ? match.innerText : "";
  }

  // Relative times ("3分钟前", "刚刚") and layout must not count as a change.
  function clean(text) {
    return text
      .replace(/<style\b[^>]*>[\s\S]*?<\/style\s*>/gi, "")
      .replace(/[0-9]+分钟前/g, "")
      .replace(/[0-9]+小时前/g, "")
      .replace("刚刚", "")
      .replace(/\s/g, "");
  }

  // The first `count` characters, never splitting a character in two.
  function head(text, count) {
    if (text.length <= count) return text;
    let out = "";
    let taken = 0;
    for (const ch of text) {
      if (taken === count) break;
      out += ch;
      ++taken;
    }
    return out;
  }

  function snapshot() {
    const text = head(clean(watchedText()), limit);
    // The first snapshot only sets the baseline, and a change from nothing is no report.
    const report = text !== last && last !== "";
    last = text;
    if (report) post("qudogaochuizi" + text);
  }

  setInterval(snapshot, 5000);
  document.addEventListener("keydown", () => post("keydown"), true);
  document.addEventListener("mousemove", () => post("mousemove"), true);
})();
