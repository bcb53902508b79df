// The listings of a search-result page as JSON text: [{href, userid}], one per poster,
// the poster's key taken from the avatar picture's file name.
(() => {
  const SELECTORS = {
    listing: 'a.feeds-item-wrap--rGdH_KoF',
    avatar: 'img.avatar--uXNdeDg5',
  };
  const found = [];
  const taken = new Set();
  for (const anchor of document.querySelectorAll(SELECTORS.listing)) {
    const avatar = anchor.querySelector(SELECTORS.avatar);
    if (!avatar) continue;
    const src = avatar.src || '';
    let key = src.substring(src.lastIndexOf('/') + 1);
    const cut = key.indexOf('!!');
    if (cut >= 0) key = key.substring(0, cut);
    if (!key || taken.has(key)) continue;
    taken.add(key);
    found.push({ href: anchor.href, userid: key });
  }
  return JSON.stringify(found);
})()
