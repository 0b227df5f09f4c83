import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { defineComponent, h, nextTick } from "vue";
import { mount, flushPromises } from "@vue/test-utils";
import { container as ModalContainer, modalQueue, Modal } from "jenesius-vue-modal";
import { closeModal, closeModalByName, installModalRegistry, isModalOpen, openDialog, openModal, popModal, promptModal } from "./modal.js";

const Plain = defineComponent({ name: "AboutModal", render: () => h("div", { class: "about" }, "about") });
const Asker = defineComponent({
  name: "AskModal",
  emits: [Modal.EVENT_PROMPT],
  setup(_props, { emit }) {
    return () => h("button", { class: "answer", onClick: () => emit(Modal.EVENT_PROMPT, "yes") }, "answer");
  },
});

describe("modal service", () => {
  let host;
  beforeEach(async () => {
    installModalRegistry({
      "/src/components/modals/AboutModal.vue": async () => ({ default: Plain }),
      "/src/components/modals/AskModal.vue": async () => ({ default: Asker }),
    });
    host = mount(defineComponent({ render: () => h(ModalContainer) }), { attachTo: document.body });
    await nextTick();
  });
  afterEach(async () => {
    await closeModal();
    host.unmount();
  });

  it("names an unknown modal in its error", async () => {
    await expect(openModal("NopeModal")).rejects.toThrow('Modal "NopeModal" not found');
  });

  it("never opens the same modal twice, but stacks dialogs", async () => {
    await openModal("AboutModal");
    await openModal("AboutModal");
    expect(modalQueue).toHaveLength(1);
    expect(isModalOpen("AboutModal")).toBe(true);
    openDialog({ title: "one" });
    openDialog({ title: "two" });
    await flushPromises();
    expect(modalQueue).toHaveLength(3);
    await popModal();
    await popModal();
    expect(modalQueue).toHaveLength(1);
    await closeModalByName("AboutModal");
    expect(isModalOpen("AboutModal")).toBe(false);
  });

  it("resolves a prompt with the emitted value and closes the modal", async () => {
    const answer = promptModal("AskModal");
    await flushPromises();
    document.querySelector(".answer").click();
    expect(await answer).toBe("yes");
    await flushPromises();
    expect(modalQueue).toHaveLength(0);
  });

  it("resolves a dialog with false for cancel and null when dismissed", async () => {
    const cancelled = openDialog({ title: "Sure?" });
    await flushPromises();
    document.querySelector(".cancel").click();
    expect(await cancelled).toBe(false);

    const dismissed = openDialog({ title: "Again?" });
    await flushPromises();
    await closeModal();
    expect(await dismissed).toBeNull();
  });

  it("keeps a dialog that is not closable open on Escape and shows no cancel button", async () => {
    const answer = openDialog({ title: "Must", closable: false });
    await flushPromises();
    expect(document.querySelector(".cancel")).toBeNull();
    document.dispatchEvent(new KeyboardEvent("keyup", { key: "Escape" }));
    await flushPromises();
    expect(modalQueue).toHaveLength(1);
    document.querySelector(".confirm").click();
    expect(await answer).toBe(true);
  });

  it("renders allowed dialog markup and shows other tags as text", async () => {
    openDialog({ html: "line<br><small>fine</small><img src=x>" });
    await flushPromises();
    const text = document.querySelector(".vqz-dialog .text");
    expect(text.querySelector("br")).not.toBeNull();
    expect(text.querySelector("small").textContent).toBe("fine");
    expect(text.querySelector("img")).toBeNull();
    expect(text.textContent).toContain("<img src=x>");
  });
});
