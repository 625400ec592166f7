import { bus } from './bus.js';

// Status display of the header: texts arrive already translated.
export const showStatus = (status, str) => bus.emit('header-msg-update', { status, str });
export const showLoading = (str) => bus.emit('header-loading', { str });
export const reportBroken = (e) => bus.emit('connection-broke', { e });
