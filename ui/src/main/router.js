import { createRouter, createMemoryHistory } from 'vue-router';
import DeviceList from './pages/DeviceList.vue';
import FirmwareUpdate from './pages/FirmwareUpdate.vue';
import PendingModelPage from './pages/PendingModelPage.vue';
import DeveloperSettings from './pages/DeveloperSettings.vue';
import Keyboard from './pages/Keyboard.vue';

export const routes = [
  { path: '/', component: DeviceList },
  { path: '/firmware-update', component: FirmwareUpdate },
  { path: '/quillonv3', component: PendingModelPage },
  { path: '/quillonv2', component: PendingModelPage },
  { path: '/quillonv2se', component: PendingModelPage },
  { path: '/quillonv21se', component: PendingModelPage },
  { path: '/tarn60', component: Keyboard },
  { path: '/developer-settings', component: DeveloperSettings },
];

export const router = createRouter({ history: createMemoryHistory(), routes });
