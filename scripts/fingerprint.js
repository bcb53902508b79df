// Placeholder: the real fingerprint script comes with the page scripts.
