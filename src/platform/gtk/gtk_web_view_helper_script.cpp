#include "platform/gtk/gtk_web_view_helper_script.h"

namespace ZorvWeb::platform::gtk {

const char* PageHelperScript() {
  return R"JS((send) => {
  const post = (o) => send(JSON.stringify(o));
  const textInput = /^(text|search|url|tel|email|password|number|)$/i;
  const editable = (e) => !!e && e instanceof Element && (e.isContentEditable || e.tagName === 'TEXTAREA' ||
      (e.tagName === 'INPUT' && textInput.test(e.getAttribute('type') || '')));
  const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; };

  // The cursor: only changes are reported, so moving costs almost nothing.
  let cursor = '';
  const cursorOf = (e) => {
    if (!(e instanceof Element)) return 'default';
    const words = (getComputedStyle(e).cursor || 'auto').split(',');
    const c = words[words.length - 1].trim();
    if (c && c !== 'auto') return c;
    if (e.closest('a[href],area[href]')) return 'pointer';
    if (editable(e)) return 'text';
    for (const n of e.childNodes) if (n.nodeType === 3 && n.data.trim()) return 'text';
    return 'default';
  };
  addEventListener('mousemove', (ev) => {
    const c = cursorOf(ev.target);
    if (c !== cursor) { cursor = c; post({ t: 'cursor', v: c }); }
  }, { capture: true, passive: true });

  // Pop-ups headless never draws: the host shows its own and applies the choice.
  let current = null;
  const remember = (e) => { current = new WeakRef(e); };
  addEventListener('mousedown', (ev) => {
    if (ev.button !== 0 || !(ev.target instanceof Element)) return;
    const s = ev.target.closest('select');
    if (s && !s.disabled && !s.multiple && !(s.size > 1)) {
      ev.preventDefault();
      s.focus();
      remember(s);
      post({ t: 'select', box: box(s), index: s.selectedIndex, options: Array.from(s.options).map((o) => ({
        label: o.label || o.text, disabled: o.disabled,
        group: o.parentElement && o.parentElement.tagName === 'OPTGROUP' ? o.parentElement.label : '' })) });
      return;
    }
    const i = ev.target.closest('input');
    if (!i || i.disabled || i.readOnly) return;
    const type = (i.getAttribute('type') || '').toLowerCase();
    if (type === 'date' || type === 'time' || type === 'color' || type === 'month' || type === 'week' ||
        type === 'datetime-local') {
      ev.preventDefault();
      i.focus();
      remember(i);
      post({ t: 'value', kind: type, box: box(i), value: i.value, min: i.min || '', max: i.max || '' });
    } else if (i.list && i.list.options.length) {
      remember(i);
      post({ t: 'datalist', box: box(i), options: Array.from(i.list.options).map((o) => o.value) });
    }
  }, true);
  // A colour input opens the browser's own picker on its click (drawn into the frames, and
  // over the host's): the host's is the only one. A click from the keyboard asks for it too.
  addEventListener('click', (ev) => {
    const i = ev.target instanceof Element ? ev.target.closest('input[type=color]') : null;
    if (!i || i.disabled) return;
    ev.preventDefault();
    if (ev.detail !== 0) return;
    i.focus();
    remember(i);
    post({ t: 'value', kind: 'color', box: box(i), value: i.value, min: '', max: '' });
  }, true);
  const fire = (e) => {
    e.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    e.dispatchEvent(new Event('change', { bubbles: true }));
  };
  globalThis.applySelect = (index) => {
    const s = current && current.deref();
    if (!s || s.tagName !== 'SELECT') return false;
    if (s.selectedIndex !== index) { s.selectedIndex = index; fire(s); }
    return true;
  };
  globalThis.applyValue = (value) => {
    const i = current && current.deref();
    if (!i || i.tagName !== 'INPUT') return false;
    if (i.value !== value) { i.value = value; fire(i); }
    return true;
  };
  globalThis.caretRect = () => {
    const sel = getSelection();
    if (sel && sel.rangeCount) {
      const r = sel.getRangeAt(0).getBoundingClientRect();
      if (r.width || r.height) return { x: r.left, y: r.top, w: r.width, h: r.height };
    }
    const e = document.activeElement;
    return e && e !== document.body ? box(e) : null;
  };

  // The context menu, unless the page shows its own.
  addEventListener('contextmenu', (ev) => {
    if (ev.defaultPrevented) return;
    ev.preventDefault();
    const t = ev.target instanceof Element ? ev.target : null;
    const a = t && t.closest('a[href]');
    const img = t && t.closest('img');
    post({ t: 'menu', x: ev.clientX, y: ev.clientY, link: a ? a.href : '', image: img ? (img.currentSrc || img.src) : '',
           selection: String(getSelection() || ''), editable: editable(t) });
  });

  // What a copy put on the page's clipboard, for the desktop's.
  const selected = () => {
    const e = document.activeElement;
    if (e && (e.tagName === 'TEXTAREA' || e.tagName === 'INPUT') && typeof e.selectionStart === 'number')
      return e.value.substring(e.selectionStart, e.selectionEnd);
    return String(getSelection() || '');
  };
  const copied = (ev) => {
    let text = ev.defaultPrevented && ev.clipboardData ? ev.clipboardData.getData('text/plain') : selected();
    if (text) post({ t: 'copied', text });
  };
  addEventListener('copy', copied);
  addEventListener('cut', copied);
})JS";
}

}  // namespace ZorvWeb::platform::gtk
