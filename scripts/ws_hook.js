// Chat socket hook for the marketplace's pages: reports every text chat message and the
// buyer-paid notice to the host, and (only where the page enables it) answers through the local
// AI service while the seller is not typing.
window.__aipauseTimer = null;
window.__myaityping = true;
window.lastWS = null;

(() => {
  const NativeWebSocket = window.WebSocket;
  const nativeSend = NativeWebSocket.prototype.send;
  const nativeFetch = window.fetch.bind(window);
  const aiService = "http://127.0.0.1:9066";
  const chatIdSuffix = "@goofish";
  const paidTitle = "我已付款，等待你发货";

  function post(message) {
    const webview = globalThis.chrome && globalThis.chrome.webview;
    if (webview) webview.postMessage(message);
  }

  function base64ToText(base64) {
    const binary = atob(base64);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return new TextDecoder("utf-8").decode(bytes);
  }

  function textToBase64(text) {
    const bytes = new TextEncoder().encode(text);
    let binary = "";
    for (const b of bytes) binary += String.fromCharCode(b);
    return btoa(binary);
  }

  // The page flag that lets this hook answer; the page helper never sets it (its flags have
  // other names), so a profile's chat is only answered where its own page defines it.
  function aiEnabled() {
    return (
      window.__myaityping === true &&
      typeof vrelk_REDHDERS !== "undefined" &&
      vrelk_REDHDERS !== null &&
      vrelk_REDHDERS.ISZT === true
    );
  }

  function required(match, what) {
    if (!match) throw new Error("chat frame without " + what);
    return match[1];
  }

  function sendMsg(answer, conversationId, buyerId) {
    if (typeof answer !== "string" || answer.length < 2) return;
    const socket = window.lastWS;
    if (!socket) return;
    const now = Date.now();
    const data = textToBase64(JSON.stringify({ contentType: 1, text: { text: answer } }));
    const frame = {
      lwp: "/r/MessageSend/sendByReceiverScope",
      headers: { mid: now + " 0" },
      body: [
        {
          uuid: "-" + now + Math.floor(Math.random() * 100),
          cid: conversationId + chatIdSuffix,
          conversationType: 1,
          content: { contentType: 101, custom: { type: 1, data: data } },
          redPointPolicy: 0,
          extension: { extJson: "{}" },
          ctx: { appVersion: "1.0", platform: "web" },
          mtags: {},
          msgReadStatusSetting: 1,
        },
        { actualReceivers: ["你的uid" + chatIdSuffix, buyerId + chatIdSuffix] },
      ],
    };
    socket.send(JSON.stringify(frame));
  }

  // kind 0 asks for a chat answer, kind 1 for the answer to a paid order.
  async function getRemoteData(kind, conversationId, buyerId, itemId, text) {
    try {
      const response = await nativeFetch(aiService + (kind === 1 ? "/chatfh" : "/chat"), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ question: text, pid: itemId, shop_id: vrelk_REDHDERS.INDEX }),
      });
      if (!response.ok) return;
      const reply = await response.json();
      const answer = reply === null || typeof reply !== "object" ? undefined : reply.message;
      if (typeof answer === "string" && answer.length > 1) sendMsg(answer, conversationId, buyerId);
    } catch (e) {
      // The service is optional: an unreachable or unreadable service means no answer.
    }
  }

  function pause5s() {
    window.__myaityping = false;
    if (window.__aipauseTimer !== null) clearTimeout(window.__aipauseTimer);
    window.__aipauseTimer = setTimeout(() => {
      window.__aipauseTimer = null;
      window.__myaityping = true;
    }, 5000);
  }

  function onChatMessage(payload) {
    const start = payload.indexOf('"text":{"text":"');
    if (start < 0) throw new Error("chat frame without text");
    const textStart = start + '"text":{"text":"'.length;
    const textEnd = payload.indexOf('"}', textStart);
    if (textEnd < 0) throw new Error("chat frame without the end of its text");
    const text = payload.slice(textStart, textEnd);

    // The names and ids sit between binary field markers; only printable ASCII and CJK
    // characters are kept, everything else becomes a blank.
    const plain = payload.replace(/[^\x20-\x7e\u4e00-\u9fa5]/g, " ");
    const name = required(/reminderTitle +(.+?) +reminderUrl/.exec(plain), "sender name");
    const senderId = required(/senderUserId +([0-9]+)/.exec(plain), "sender id");
    const conversationId = required(/sid=([0-9]+)/.exec(plain), "conversation id");
    const itemId = required(/itemId=([0-9]+)/.exec(plain), "item id");
    // Names with "!" are the marketplace's own notices, not buyers.
    if (name.includes("!")) return false;
    post("qudogaochuizi," + conversationId + "," + name + "," + senderId + "," + text);
    if (aiEnabled()) getRemoteData(0, conversationId, senderId, itemId, text);
    return true;
  }

  function onPaidOrder(payload) {
    const found = (pattern) => {
      const match = pattern.exec(payload);
      return match ? match[1] : "";
    };
    const conversationId = found(/"updateKey":"([0-9]+):/);
    const buyerId = found(/peerUserId=([0-9]+)&/);
    const itemId = found(/itemId=([0-9]+)&/);
    const title = found(/"title":"([^"]*)"/);
    if (title !== paidTitle) return;
    // The notice names no sender; the name field stays empty.
    post("qudogaochuizi," + conversationId + ",," + buyerId + "," + title);
    post("qudogaochuizifh," + conversationId + "," + buyerId + "," + title);
    if (aiEnabled()) getRemoteData(1, conversationId, buyerId, itemId, title);
  }

  function onFrame(event) {
    try {
      const frame = JSON.parse(event.data);
      const payload = base64ToText(frame.body.syncPushPackage.data[0].data);
      if (payload.includes('"contentType":1,"text"') && !onChatMessage(payload)) return;
      console.log(payload);
      if (payload.includes("TRADE_PAID_DONE_SELLER")) onPaidOrder(payload);
    } catch (e) {
      console.log(e);
    }
  }

  NativeWebSocket.prototype.send = function send(data) {
    window.lastWS = this;
    return nativeSend.apply(this, arguments);
  };

  function WebSocket(url, protocols) {
    const socket = arguments.length > 1 ? new NativeWebSocket(url, protocols) : new NativeWebSocket(url);
    socket.addEventListener("message", onFrame);
    return socket;
  }
  for (const key of Object.keys(NativeWebSocket)) WebSocket[key] = NativeWebSocket[key];
  WebSocket.prototype = NativeWebSocket.prototype;
  window.WebSocket = WebSocket;

  window.getRemoteData = getRemoteData;
  window.sendMsg = sendMsg;
  window.pause5s = pause5s;

  document.addEventListener(
    "keydown",
    () => {
      post("keydown");
      pause5s();
    },
    true
  );
  document.addEventListener("mousemove", () => post("mousemove"), true);
})();
//# sourceURL=my_hook.js
