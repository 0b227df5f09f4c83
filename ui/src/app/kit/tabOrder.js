// Keeps the user's tab order when the tab list changes: known values keep their place, new ones go last.
export function reconcileOrder(order, values) {
  const kept = order.filter((v) => values.includes(v));
  return [...kept, ...values.filter((v) => !kept.includes(v))];
}

// Moves the dragged value just after the target when it came from the left, else just before it.
export function moveTab(order, dragged, target) {
  const from = order.indexOf(dragged);
  const to = order.indexOf(target);
  if (from === -1 || to === -1 || from === to) return order;
  const next = order.filter((v) => v !== dragged);
  const targetIndex = next.indexOf(target);
  next.splice(from < to ? targetIndex + 1 : targetIndex, 0, dragged);
  return next;
}
