import mitt from 'mitt';

// The page's one event bus: handlers run synchronously in registration order.
export const bus = mitt();
