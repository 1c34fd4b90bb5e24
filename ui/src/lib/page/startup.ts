// The start-up order of the page: what the first frame does not need waits
// until that frame has been painted.

/**
 * Runs `then` once the page's next frame has been painted (a task posted
 * from the frame's animation callback runs after its rendering). Returns a
 * function that cancels it.
 */
export function afterNextPaint(then: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(then, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
