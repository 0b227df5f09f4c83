// A fake of app/kit/modal.js that records what the screens open. Modals outside `registered` fail
// as the real registry fails for a name without a component. Tests use it through vi.mock.
export const modals = {
  registered: new Set(),
  opened: [],
  dialogs: [],
  dialogAnswers: [],
};

export function resetModals(registered = ["AdModal", "ScreenshotModal", "VendorsModal", "AboutModal", "WelcomeModal"]) {
  modals.registered = new Set(registered);
  modals.opened = [];
  modals.dialogs = [];
  modals.dialogAnswers = [];
}
resetModals();

export async function openModal(name, props) {
  if (!modals.registered.has(name)) throw new Error(`Modal "${name}" not found`);
  modals.opened.push({ name, props: props ?? {} });
  return undefined;
}
export const pushModal = openModal;
export const promptModal = openModal;

// Answers the next scripted answer, else true (the confirm button).
export async function openDialog(options = {}) {
  modals.dialogs.push(options);
  return modals.dialogAnswers.length ? modals.dialogAnswers.shift() : true;
}

export const closeModal = () => undefined;
export const popModal = () => undefined;
export const closeModalByName = () => undefined;
export const isModalOpen = (name) => modals.opened.some((m) => m.name === name);
export const installModalRegistry = () => undefined;
export function useModal() {
  return { openModal, pushModal, promptModal, openDialog, closeModal, popModal, closeModalByName, isModalOpen };
}
