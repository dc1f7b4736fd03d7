// Injected by the host at document start into the window's top frame only. It gives the app
// `window.__VELTRA_HOST__` and nothing else. The host replaces the configuration placeholder
// with the per-run bridge key, the origins allowed to use the bridge and the name of the
// event dispatcher.
(() => {
  const config = /*VELTRA_BRIDGE_CONFIG*/ null;
  if (config === null || window.top !== window || !config.origins.includes(location.origin)) {
    return;
  }
  // Captured before any page script runs, so the page cannot intercept the bridge's requests.
  const send = window.fetch.bind(window);
  const listeners = new Map();
  let nextListenerId = 1;

  const isBinary = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

  async function invoke(command, args, options) {
    const headers = { 'x-veltra-bridge': config.key };
    let body;
    if (isBinary(args)) {
      Object.assign(headers, options?.headers ?? {});
      headers['content-type'] = 'application/octet-stream';
      body = args;
    } else {
      headers['content-type'] = 'application/json';
      body = JSON.stringify(args ?? {});
    }
    let response;
    try {
      response = await send('ipc://localhost/' + encodeURIComponent(command), {
        method: 'POST',
        headers,
        body,
      });
    } catch (failure) {
      throw String(failure);
    }
    if (!response.ok) throw await response.text();
    const type = response.headers.get('content-type') ?? '';
    return type.startsWith('application/octet-stream') ? response.arrayBuffer() : response.json();
  }

  async function listen(event, handler) {
    const id = nextListenerId++;
    listeners.set(id, { event, handler });
    try {
      await invoke('plugin:event|listen', { event, id });
    } catch (failure) {
      listeners.delete(id);
      throw failure;
    }
    return () => {
      if (listeners.delete(id)) invoke('plugin:event|unlisten', { event, id }).catch(() => {});
    };
  }

  function dispatch(event, payload) {
    for (const listener of [...listeners.values()]) {
      if (listener.event !== event) continue;
      try {
        listener.handler(payload);
      } catch (failure) {
        console.error('[host-event]', event, failure);
      }
    }
  }

  const fixed = (value) => ({ value, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, '__VELTRA_HOST__', fixed(Object.freeze({ invoke, listen })));
  Object.defineProperty(window, config.dispatch, fixed(dispatch));
})();
