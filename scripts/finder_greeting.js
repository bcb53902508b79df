// Types the greeting into the chat box so that the page's framework sees it, then sends it.
// Called with the greeting: (greeting) => result.
((greeting) => {
  const SELECTORS = { box: 'textarea', button: 'button' };
  const SEND_WORDS = ['发', '送'];
  const box = document.querySelector(SELECTORS.box);
  if (!box) return 'textarea_not_found';
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
  setValue.call(box, greeting);
  box.dispatchEvent(new Event('input', { bubbles: true }));
  box.dispatchEvent(new Event('change', { bubbles: true }));
  const button = Array.from(document.querySelectorAll(SELECTORS.button))
    .find((b) => SEND_WORDS.every((w) => (b.innerText || '').includes(w)));
  if (!button) return 'button_not_found';
  button.click();
  return 'ok';
})
