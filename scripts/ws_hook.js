// Placeholder: the real ws_hook script comes with the page scripts.
