// Clicks the entry of a result page in the search pagination.
// Called with the page number: (page) => "ok" or "not_found".
((page) => {
  const SELECTORS = { entry: 'div.search-pagination-page-box--AbqmJFFp' };
  const wanted = String(page);
  const entry = Array.from(document.querySelectorAll(SELECTORS.entry))
    .find((e) => e.textContent.trim() === wanted);
  if (!entry) return 'not_found';
  entry.click();
  return 'ok';
})
