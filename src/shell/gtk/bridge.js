// Brindle's page bridge. The shell injects this script at document start into the isolated script world
// "brindle-bridge", and only into frames loaded from Brindle's own origin. The message handler exists in
// this world alone, so code of the page's own world, and of any foreign frame, cannot call it directly;
// the page speaks to this script through CustomEvents on `document` whose detail is a JSON string.
"use strict";
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.brindle;
  if (!handler) {
    return;
  }
  const post = handler.postMessage.bind(handler);
  const dispatch = document.dispatchEvent.bind(document);
  const Event = CustomEvent;
  const parse = JSON.parse;
  const stringify = JSON.stringify;

  const reply = (answer) => dispatch(new Event("brindle:reply", { detail: stringify(answer) }));

  document.addEventListener("brindle:invoke", (event) => {
    if (typeof event.detail !== "string") {
      return;
    }
    let call;
    try {
      call = parse(event.detail);
    } catch {
      return;
    }
    if (call === null || typeof call !== "object" || typeof call.id !== "number") {
      return;
    }
    const id = call.id;
    const message = stringify({ cmd: call.cmd, args: call.args === undefined ? {} : call.args });
    post(message).then(
      (value) => {
        let parsed;
        try {
          parsed = parse(value);
        } catch {
          reply({ id, ok: false, error: "Brindle sent an answer that is not JSON." });
          return;
        }
        reply({ id, ok: true, value: parsed });
      },
      (error) => reply({ id, ok: false, error: String(error && error.message !== undefined ? error.message : error) }),
    );
  });
})();
