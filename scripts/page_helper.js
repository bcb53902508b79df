// Placeholder: the real page_helper script comes with the page scripts.
