#include "desktop/bridge_script.h"

namespace vesper::desktop {

// Each call posts {name, args} as JSON text; the reply is JSON text holding either "result" or
// "error", and an error becomes a rejected promise carrying that message.
const char kBridgeScript[] = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.vesper;
  if (!port || window.vesper) return;
  const listeners = new Map();
  const call = async (name, ...args) => {
    const text = await port.postMessage(JSON.stringify({ name: String(name), args }));
    const reply = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw new Error(reply.error);
    return reply.result;
  };
  const on = (event, handler) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  };
  const deliver = (batch) => {
    for (const { name, data } of batch) {
      const set = listeners.get(name);
      if (!set) continue;
      for (const handler of [...set]) {
        try {
          handler(data);
        } catch (e) {
          console.error(e);
        }
      }
    }
  };
  Object.defineProperty(window, '__vesperDeliver', { value: deliver });
  Object.defineProperty(window, 'vesper', { value: Object.freeze({ call, on }) });
})();
)js";

}  // namespace vesper::desktop
