// Opens the modals of src/components/modals by name, over the modal library's queue.
import { markRaw } from "vue";
import {
  Modal,
  closeModal as libCloseModal,
  modalQueue,
  onBeforeModalClose,
  openModal as libOpenModal,
  popModal as libPopModal,
  promptModal as libPromptModal,
  pushModal as libPushModal,
} from "jenesius-vue-modal";
import VQZDialog from "./VQZDialog.vue";

let registry = {};
const resolved = new Map();

export function installModalRegistry(map) {
  registry = map;
  resolved.clear();
}

const fileStem = (path) => path.split("/").pop().replace(/\.[^.]+$/, "");

async function resolveModal(name) {
  if (resolved.has(name)) return resolved.get(name);
  const entry = Object.entries(registry).find(([path]) => fileStem(path) === name);
  if (!entry) throw new Error(`Modal "${name}" not found`);
  const loaded = await entry[1]();
  const component = markRaw(loaded?.default ?? loaded);
  resolved.set(name, component);
  return component;
}

export function isModalOpen(name) {
  const component = resolved.get(name);
  return component !== undefined && modalQueue.some((modal) => modal.component === component);
}

const withDefaults = (options) => ({ backgroundClose: true, ...options });

export async function openModal(name, props, options) {
  if (isModalOpen(name)) return undefined;
  const component = await resolveModal(name);
  if (isModalOpen(name)) return undefined;
  return libOpenModal(component, props ?? {}, withDefaults(options));
}

export async function pushModal(name, props, options) {
  if (isModalOpen(name)) return undefined;
  const component = await resolveModal(name);
  if (isModalOpen(name)) return undefined;
  return libPushModal(component, props ?? {}, withDefaults(options));
}

export async function promptModal(name, props, options) {
  if (isModalOpen(name)) return undefined;
  const component = await resolveModal(name);
  if (isModalOpen(name)) return undefined;
  return libPromptModal(component, props ?? {}, withDefaults(options));
}

export function openDialog(options = {}) {
  return libPromptModal(VQZDialog, options, { backgroundClose: options.closable !== false });
}

export function closeModal() {
  return libCloseModal();
}

export function popModal() {
  return modalQueue.length ? libPopModal() : undefined;
}

export function closeModalByName(name) {
  const component = resolved.get(name);
  if (!component) return undefined;
  return modalQueue.find((modal) => modal.component === component)?.close();
}

export function useModal() {
  return {
    openModal, pushModal, promptModal, openDialog, closeModal, popModal,
    closeModalByName, isModalOpen, Modal, onBeforeModalClose,
  };
}
