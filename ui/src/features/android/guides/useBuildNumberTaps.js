// The simulated "Build number" easter egg: seven taps, then a four-digit PIN unlocks developer mode.
import { computed, onBeforeUnmount, ref } from "vue";

export const TAPS_TO_DEVELOPER = 7;
export const PIN_LENGTH = 4;
export const UNLOCK_DELAY_MS = 300;

export function useBuildNumberTaps() {
  const taps = ref(0);
  const pin = ref("");
  const developer = ref(false);
  let unlockTimer = null;

  const pinPadShown = computed(() => taps.value === TAPS_TO_DEVELOPER && !developer.value);
  const message = computed(() => {
    if (developer.value) return "You are now a developer!";
    if (taps.value === 0 || pinPadShown.value) return "";
    return `You are now ${TAPS_TO_DEVELOPER - taps.value} steps away from being a developer`;
  });

  function tapBuildNumber() {
    if (taps.value < TAPS_TO_DEVELOPER) taps.value += 1;
  }

  function pressDigit(digit) {
    if (!pinPadShown.value || pin.value.length === PIN_LENGTH) return;
    pin.value += digit;
    if (pin.value.length === PIN_LENGTH) {
      unlockTimer = setTimeout(() => {
        developer.value = true;
      }, UNLOCK_DELAY_MS);
    }
  }

  onBeforeUnmount(() => clearTimeout(unlockTimer));
  return { taps, pin, developer, pinPadShown, message, tapBuildNumber, pressDigit };
}
