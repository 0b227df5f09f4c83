// The confetti at the end of onboarding: five bursts over 450 ms.
export const CELEBRATION_BURSTS = [
  { delay: 0, options: { particleCount: 80, spread: 55, startVelocity: 45, angle: 80 } },
  { delay: 150, options: { particleCount: 60, spread: 70, startVelocity: 50, angle: 100, shapes: ["circle"] } },
  { delay: 300, options: { particleCount: 100, spread: 120, startVelocity: 40, angle: 90, scalar: 1.2 } },
  { delay: 450, options: { particleCount: 50, spread: 80, startVelocity: 55, angle: 70, origin: { x: 0.2, y: 0.7 } } },
  { delay: 450, options: { particleCount: 50, spread: 80, startVelocity: 55, angle: 110, origin: { x: 0.8, y: 0.7 } } },
];
const SHARED = { origin: { y: 0.7 }, ticks: 250, gravity: 0.65, decay: 0.94, scalar: 1 };

export function celebrate(fire) {
  for (const { delay, options } of CELEBRATION_BURSTS) {
    const burst = { ...SHARED, ...options, origin: { ...SHARED.origin, ...options.origin } };
    if (delay === 0) fire(burst);
    else setTimeout(() => fire(burst), delay);
  }
}
