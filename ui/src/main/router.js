import { createRouter, createMemoryHistory } from 'vue-router';
import DeviceList from './pages/DeviceList.vue';
import FirmwareUpdate from './pages/FirmwareUpdate.vue';
import DeveloperSettings from './pages/DeveloperSettings.vue';
import SettingsV2 from './pages/SettingsV2.vue';
import SettingsV2SE from './pages/SettingsV2SE.vue';
import SettingsV21SE from './pages/SettingsV21SE.vue';
import SettingsV3 from './pages/SettingsV3.vue';
import Keyboard from './pages/Keyboard.vue';

export const routes = [
  { path: '/', component: DeviceList },
  { path: '/firmware-update', component: FirmwareUpdate },
  { path: '/quillonv3', component: SettingsV3 },
  { path: '/quillonv2', component: SettingsV2 },
  { path: '/quillonv2se', component: SettingsV2SE },
  { path: '/quillonv21se', component: SettingsV21SE },
  { path: '/tarn60', component: Keyboard },
  { path: '/developer-settings', component: DeveloperSettings },
];

export const router = createRouter({ history: createMemoryHistory(), routes });
