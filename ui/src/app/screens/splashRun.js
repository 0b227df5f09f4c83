// The splash: a progress animation beside the start-up, answering 450 ms after both are done.
export const SPLASH_CAPTIONS = [
  [15, "Stay awhile and listen..."],
  [35, "All your data are belong to us"],
  [55, "I see dead pixels..."],
  [75, "One does not simply ship without debugging"],
  [90, "Debug with confidence."],
];
export const SPLASH_SETTLE_MS = 450;

export function captionFor(progress, current) {
  const entry = SPLASH_CAPTIONS.find(([threshold]) => threshold <= progress && progress < threshold + 10);
  return entry ? entry[1] : current;
}

export function startupAnswer(error) {
  if (!error) return { success: true };
  return { success: false, error: error.message, userMessage: error.userMessage, traceId: error.traceId };
}

// onProgress receives (progress, caption) after every step; resolves with the start-up answer.
export function runSplash(init, onProgress) {
  let progress = 0;
  let caption = "Initializing...";
  onProgress(progress, caption);
  const animation = new Promise((resolve) => {
    const step = () => {
      if (progress >= 100) {
        resolve();
        return;
      }
      progress += 2;
      caption = captionFor(progress, caption);
      onProgress(progress, caption);
      setTimeout(step, progress < 80 ? 50 : 20);
    };
    step();
  });
  return Promise.all([animation, init()]).then(
    ([, error]) => new Promise((resolve) => setTimeout(() => resolve(startupAnswer(error)), SPLASH_SETTLE_MS)),
  );
}
