// Link lister: the address of every <a ... href="..."> in the page's HTML, in document order,
// duplicates kept and relative addresses as written. Defines nothing on the page.
(() => {
  const html = document.documentElement.innerHTML;
  const links = [];
  for (const match of html.matchAll(/<a[^>]+href=["']([^"']+)["']/g)) links.push(match[1]);
  return links;
})();
