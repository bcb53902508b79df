// Request hook for the chat back-office site: reports new chat input, new chat lists and the
// chat content the page sends. The page's requests themselves are never changed.
(() => {
  const proto = XMLHttpRequest.prototype;
  const nativeOpen = proto.open;
  const nativeSend = proto.send;
  // Kept beside the request rather than on it, so the page sees no new members.
  const requests = new WeakMap();

  function post(message) {
    const webview = globalThis.chrome && globalThis.chrome.webview;
    if (webview) webview.postMessage(message);
  }

  function responseJson(xhr) {
    if (xhr.responseType === "json") {
      if (xhr.response === null) throw new Error("response is not JSON");
      return xhr.response;
    }
    return JSON.parse(xhr.responseText);
  }

  function onLoad(xhr, report) {
    xhr.addEventListener("load", () => {
      let json;
      try {
        json = responseJson(xhr);
      } catch (e) {
        console.log("unreadable response", e);
        return;
      }
      try {
        report(json);
      } catch (e) {
        console.log(e);
      }
    });
  }

  // The named field of a form body (URL-encoded text, URLSearchParams or FormData); null when
  // the body is no form or lacks the field.
  function formField(body, name) {
    let form = null;
    if (typeof body === "string") form = new URLSearchParams(body);
    else if (body instanceof URLSearchParams || body instanceof FormData) form = body;
    if (!form) return null;
    const value = form.get(name);
    return typeof value === "string" ? value : null;
  }

  proto.open = function open(method, url) {
    requests.set(this, { method: String(method).toUpperCase(), url: String(url) });
    return nativeOpen.apply(this, arguments);
  };

  proto.send = function send(body) {
    try {
      const request = requests.get(this);
      if (request && request.method === "GET" && request.url.includes("/admin/event/getinput")) {
        onLoad(this, (json) => {
          if (json !== null && typeof json.message === "string" && json.message !== "") {
            post("qudogaochuizi" + json.message);
          }
        });
      } else if (request && request.method === "POST" && request.url.includes("/admin/set/getchatnow")) {
        const content = formField(body, "sdata[content]");
        if (content) post("qudogaochuizi" + content);
      } else if (request && request.method === "GET" && request.url.includes("/admin/set/getchats")) {
        onLoad(this, (json) => {
          const list = json === null ? undefined : json.data;
          if (!Array.isArray(list) || list.length === 0) return;
          const first = list[0];
          const content = first === null || first === undefined ? undefined : first.content;
          if (content !== undefined && content !== null && content !== "") post("qudogaochuizi" + content);
        });
      }
    } catch (e) {
      console.log(e);
    }
    return nativeSend.apply(this, arguments);
  };
})();
//# sourceURL=my_hook.js
