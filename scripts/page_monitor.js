// Placeholder: the real page_monitor script comes with the page scripts.
