// The key-cap components and binding modals of the device pages.
export { default as Key } from './Key.vue';
export { default as KeyShow } from './KeyShow.vue';
export { default as KeyFrame } from './KeyFrame.vue';
export { default as KeyModal } from './KeyModal.vue';
export { default as KeyModalV2 } from './KeyModalV2.vue';
export { default as KeyModalSelect } from './KeyModalSelect.vue';
