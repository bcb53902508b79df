// Shows the account's own products in the picker.
(() => {
  const SELECTORS = { tab: 'div' };
  const TEXT = '我的宝贝';
  Array.from(document.querySelectorAll(SELECTORS.tab))
    .find((d) => d.textContent.trim() === TEXT)?.click();
  return 'ok';
})()
