// Clicks the listing's "want" link, which opens the chat with the poster.
(() => {
  const SELECTORS = { want: 'span[data-spm="want"] > a' };
  document.querySelector(SELECTORS.want)?.click();
  return 'ok';
})()
