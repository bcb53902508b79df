// Sends the first product card of the picker whose text holds the title.
// Called with the title: (title) => result.
((title) => {
  const SELECTORS = { card: '.goodsItemWrap--r9Ac8I1Y', button: 'div' };
  const SEND_TEXT = '发送';
  const card = Array.from(document.querySelectorAll(SELECTORS.card))
    .find((c) => c.textContent.includes(title));
  if (card) {
    Array.from(card.querySelectorAll(SELECTORS.button))
      .find((d) => d.textContent.trim() === SEND_TEXT)?.click();
  }
  return 'ok';
})
