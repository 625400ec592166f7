// Naive UI's dialog and toast services, handed over by `Providers` once they exist, so that the
// flows outside components can ask the user.
export const ui = { dialog: null, message: null };

// A warning dialog that the mask does not close; resolves true for the positive button, false
// for the negative one or when the dialog is closed otherwise.
export function confirmDialog({ title, content, positiveText, negativeText }) {
  return new Promise((resolve) => {
    ui.dialog.warning({
      title,
      content,
      positiveText,
      negativeText,
      maskClosable: false,
      onPositiveClick: () => resolve(true),
      onNegativeClick: () => resolve(false),
      onClose: () => resolve(false),
      onEsc: () => resolve(false),
    });
  });
}
