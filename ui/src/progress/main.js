import '../common/styles/base.css';
import { createApp } from 'vue';
import { i18n } from '../common/i18n.js';
import Progress from './Progress.vue';

createApp(Progress).use(i18n).mount('#app');
