// Page helper: the page's settings from the host and the localStorage queues that page scripts
// and task scripts share. The profile's own page script is appended to this text by the host,
// so everything defined here is global and ready before it runs.

// The host replaces the three words in quotes below with escaped values; the flags compare the
// filled text, so they stay booleans whichever way the host quotes them.
Object.defineProperty(globalThis, "vrelk_REDHDERS", {
  value: {
    INDEX: "vrelk_INDEX",
    USERID: 1,
    ISZTLT: "ISZTLTS" === "true",
    ISZTFH: "ISZTFHS" === "true",
  },
  writable: false,
  enumerable: false,
  configurable: false,
});

if (globalThis.chrome && globalThis.chrome.webview) {
  globalThis.chrome.webview.addEventListener("message", (event) => {
    console.log(event.data);
    vrelk_REDHDERS.USERID = event.data;
  });
}

(() => {
  // A stored queue, or null when the item is missing, is not JSON or is not a list.
  function readQueue(key) {
    const text = localStorage.getItem(key);
    if (text === null) return null;
    let list;
    try {
      list = JSON.parse(text);
    } catch (e) {
      return null;
    }
    return Array.isArray(list) ? list : null;
  }

  // The caller's script text is an expression given by the task script (never page text); its
  // errors reach the caller.
  function evaluate(script) {
    return new Function("return (" + script + ")")();
  }

  function saveItemList(key, script) {
    const list = evaluate(script);
    localStorage.setItem(key, JSON.stringify(list));
    return list.length;
  }

  function saveItemListAdd(key, script) {
    const stored = readQueue(key) || [];
    const added = [...evaluate(script)];
    // A Set keeps the first of equal texts or numbers in order; objects read from JSON are all
    // distinct, so they are never merged.
    const before = new Set(stored).size;
    const union = [...new Set([...stored, ...added])];
    localStorage.setItem(key, JSON.stringify(union));
    return union.length - before;
  }

  function getItemCount(key) {
    const list = readQueue(key);
    return list ? list.length : 0;
  }

  function readOneItem(key) {
    const list = readQueue(key);
    if (!list || list.length === 0) return null;
    const first = list.shift();
    localStorage.setItem(key, JSON.stringify(list));
    return first;
  }

  // MD5 (RFC 1321) of the text's UTF-8 bytes, as 32 lower-case hexadecimal digits.
  function md5(text) {
    const bytes = new TextEncoder().encode(String(text));
    const blocks = ((bytes.length + 8) >>> 6) + 1;
    const words = new Uint32Array(blocks * 16);
    for (let i = 0; i < bytes.length; ++i) words[i >>> 2] |= bytes[i] << ((i % 4) * 8);
    words[bytes.length >>> 2] |= 0x80 << ((bytes.length % 4) * 8);
    const bits = bytes.length * 8;
    words[blocks * 16 - 2] = bits >>> 0;
    words[blocks * 16 - 1] = Math.floor(bits / 0x100000000) >>> 0;

    const shifts = [7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21];
    const table = new Uint32Array(64);
    for (let i = 0; i < 64; ++i) table[i] = Math.floor(Math.abs(Math.sin(i + 1)) * 0x100000000) >>> 0;

    let a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
    for (let block = 0; block < blocks; ++block) {
      let a = a0, b = b0, c = c0, d = d0;
      for (let i = 0; i < 64; ++i) {
        const round = i >>> 4;
        let f, g;
        if (round === 0) {
          f = (b & c) | (~b & d);
          g = i;
        } else if (round === 1) {
          f = (d & b) | (~d & c);
          g = (5 * i + 1) % 16;
        } else if (round === 2) {
          f = b ^ c ^ d;
          g = (3 * i + 5) % 16;
        } else {
          f = c ^ (b | ~d);
          g = (7 * i) % 16;
        }
        const s = shifts[round * 4 + (i % 4)];
        const sum = (a + f + table[i] + words[block * 16 + g]) >>> 0;
        a = d;
        d = c;
        c = b;
        b = (b + ((sum << s) | (sum >>> (32 - s)))) >>> 0;
      }
      a0 = (a0 + a) >>> 0;
      b0 = (b0 + b) >>> 0;
      c0 = (c0 + c) >>> 0;
      d0 = (d0 + d) >>> 0;
    }
    let hex = "";
    for (const word of [a0, b0, c0, d0]) {
      for (let i = 0; i < 4; ++i) hex += ((word >>> (i * 8)) & 0xff).toString(16).padStart(2, "0");
    }
    return hex;
  }

  Object.assign(globalThis, {
    vrelk_SaveItemList: saveItemList,
    vrelk_SaveItemListADD: saveItemListAdd,
    vrelk_GetItemCount: getItemCount,
    vrelk_ReadOneItem: readOneItem,
    vrelk_md5: md5,
  });
})();
