#include "bridge_script.h"

namespace vesper::devhost {

// `__vesperEventsOpen` tells tests that the event stream is connected.
const char kBridgeScript[] = R"js((() => {
  'use strict';
  if (window.vesper) return;
  const token = new URLSearchParams(window.location.search).get('token') || '';
  const call = async (name, ...args) => {
    const res = await fetch('/call/' + encodeURIComponent(String(name)), {
      method: 'POST',
      headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    let reply;
    try {
      reply = await res.json();
    } catch {
      throw new Error('测试主机应答无效（HTTP ' + res.status + '）');
    }
    if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw new Error(reply.error);
    return reply.result;
  };
  const listeners = new Map();
  const stream = new EventSource('/events?token=' + encodeURIComponent(token));
  stream.addEventListener('open', () => {
    window.__vesperEventsOpen = true;
  });
  const on = (event, handler) => {
    let set = listeners.get(event);
    if (!set) {
      listeners.set(event, (set = new Set()));
      stream.addEventListener(event, (e) => {
        const data = JSON.parse(e.data);
        for (const h of [...set]) {
          try {
            h(data);
          } catch (err) {
            console.error(err);
          }
        }
      });
    }
    set.add(handler);
    return () => set.delete(handler);
  };
  Object.defineProperty(window, 'vesper', { value: Object.freeze({ call, on }) });
})();
)js";

}  // namespace vesper::devhost
