// The page actions of the shipping run, by name. A click gives nothing back; "can_ship" tells
// whether an order offers shipping; "pending" counts the orders that do.
// Called with an action name: (action) => result.
((action) => {
  const ACTIONS = {
    trade: { tag: 'div', read: 'innerText', text: '交易', does: 'click' },
    orders: { tag: 'div', read: 'innerText', text: '订单管理', does: 'click' },
    awaiting: { tag: 'div', read: 'textContent', text: '待发货', does: 'click' },
    can_ship: { tag: 'div', read: 'textContent', text: '去发货', does: 'test' },
    ship: { tag: 'span', read: 'textContent', text: '去发货', does: 'click' },
    confirm: { tag: 'span', read: 'textContent', text: '确认发货', does: 'click' },
    pending: { tag: 'span', read: 'textContent', text: '去发货', does: 'count' },
  };
  const act = ACTIONS[action];
  if (!act) return null;
  const matches = Array.from(document.getElementsByTagName(act.tag))
    .filter((e) => (e[act.read] || '').trim() === act.text);
  if (act.does === 'test') return matches.length > 0;
  if (act.does === 'count') return matches.length;
  matches[0]?.click();
  return undefined;
})
