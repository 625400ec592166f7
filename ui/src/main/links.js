// The maker's pages this build points to: the device page (offered as the firmware download
// once the update list has answered) and the firmware update tutorial. Build settings: change
// them here.
export const MAKER_DEVICE_PAGE = 'https://www.quillon.example/#device';
export const MAKER_FIRMWARE_TUTORIAL_PAGE = 'https://www.quillon.example/firmware-update-guide';
