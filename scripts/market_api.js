// Placeholder: the real market_api script comes with the page scripts.
