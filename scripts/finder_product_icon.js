// Opens the product picker of the chat.
(() => {
  const SELECTORS = { icon: 'img.item-icon--VFC0mn7L' };
  document.querySelector(SELECTORS.icon)?.click();
  return 'ok';
})()
