// Long lists render their head first and grow as the user scrolls near the end, so a capture of
// thousands of hits stays quick to update.
import { ref } from "vue";

export const RENDER_STEP = 200;
const NEAR_END_PX = 400;

export function nextLimit(limit, { scrollTop, clientHeight, scrollHeight }, total) {
  if (limit >= total) return limit;
  return scrollTop + clientHeight >= scrollHeight - NEAR_END_PX ? limit + RENDER_STEP : limit;
}

export function useGrowingLimit(total) {
  const limit = ref(RENDER_STEP);
  const onScroll = (event) => {
    limit.value = nextLimit(limit.value, event.target, total());
  };
  return { limit, onScroll };
}
