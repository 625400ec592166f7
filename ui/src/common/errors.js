// The text shown for a failed command: the translated "data", else the translated "type", else
// the failure itself. A text that is no message key comes back unchanged from `t`.
export function errorMessage(t, failure) {
  if (failure !== null && typeof failure === 'object') {
    if (typeof failure.data === 'string' && failure.data !== '') return t(failure.data);
    if (typeof failure.type === 'string' && failure.type !== '') return t(failure.type);
  }
  console.error('command failed:', failure);
  return failureText(failure);
}

function failureText(failure) {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message || String(failure);
  if (failure === undefined) return 'undefined';
  try {
    return JSON.stringify(failure);
  } catch {
    return String(failure);
  }
}
