/** The first element matching `selector`, waiting for it to appear for at most `timeoutMs`. */
export function waitForElement(selector: string, timeoutMs = 600): Promise<Element | null> {
  if (typeof document === "undefined") return Promise.resolve(null);
  const now = document.querySelector(selector);
  if (now) return Promise.resolve(now);
  return new Promise((resolve) => {
    let done = false;
    const finish = (found: Element | null) => {
      if (done) return;
      done = true;
      observer.disconnect();
      clearTimeout(timer);
      resolve(found);
    };
    const observer = new MutationObserver(() => {
      const match = document.querySelector(selector);
      if (match) finish(match);
    });
    observer.observe(document.body, { childList: true, subtree: true });
    const timer = setTimeout(() => finish(document.querySelector(selector)), timeoutMs);
  });
}
