import './animate.css';
import '../common/styles/base.css';
import { createApp } from 'vue';
import { createPinia } from 'pinia';
import { i18n } from '../common/i18n.js';
import { router } from './router.js';
import App from './App.vue';

createApp(App).use(createPinia()).use(i18n).use(router).mount('#app');
