// The page's channel to the native side in the Windows window, added before
// every document: the handler object the interface looks for
// (window.webkit.messageHandlers.quillet, as under WebKitGTK) over web
// messages, and this run's key, which the native side wants with every
// command. The top frame only. The shell writes the key into the script
// (in place of the placeholder below) before it adds it.
(() => {
  const channel = window.chrome && window.chrome.webview;
  if (!channel || window !== window.top || 'webkit' in window) return;
  Object.defineProperty(window, '__quilletBridgeKey', {
    value: '__QUILLET_BRIDGE_KEY__',
    writable: false,
    enumerable: false,
    configurable: false
  });
  const waiting = new Map();
  let next = 1;
  channel.addEventListener('message', (event) => {
    const m = event.data;
    if (m === null || typeof m !== 'object' || typeof m.reply !== 'string') return;
    const resolve = waiting.get(m.id);
    if (!resolve) return;
    waiting.delete(m.id);
    resolve(m.reply);
  });
  const quillet = Object.freeze({
    postMessage(request) {
      return new Promise((resolve) => {
        const id = next++;
        waiting.set(id, resolve);
        channel.postMessage({ id, request });
      });
    }
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ quillet }) })
  });
})();
