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
  // The shell rejects a call with the JSON text {"code", "error"} (docs/page-bridge.md); anything else
  // (WebKit's own failures) is passed on as it came, with the code "failed".
  const failure = (id, error) => {
    const text = String(error && error.message !== undefined ? error.message : error);
    let parsed = null;
    try {
      parsed = parse(text);
    } catch {
      // not the shell's error text
    }
    if (parsed !== null && typeof parsed === "object" && typeof parsed.code === "string" &&
        typeof parsed.error === "string") {
      return reply({ id, ok: false, code: parsed.code, error: parsed.error });
    }
    return reply({ id, ok: false, code: "failed", error: text });
  };

  // Events from the shell. A payload comes as texts with the numbers of shared texts between them (image
  // data URLs); each shared text is sent once, with its number, and kept here for as long as the latest
  // event of some name names it, the rule the shell follows too. A number this bridge does not hold
  // (the shell sent it to the document before this one) drops the event and asks the shell for the
  // latest events again.
  const held = new Map();
  const latest = new Map();
  // A quiet delivery only brings texts and keeps the account; the page gets the event later.
  const deliver = (name, texts, ids, newIds, newTexts, quiet) => {
    for (let i = 0; i < newIds.length; i++) {
      held.set(newIds[i], newTexts[i]);
    }
    if (ids.some((id) => !held.has(id))) {
      post(stringify({ resync: true })).catch(() => {});
      return;
    }
    latest.set(name, ids);
    const named = new Set();
    for (const list of latest.values()) {
      for (const id of list) {
        named.add(id);
      }
    }
    for (const id of [...held.keys()]) {
      if (!named.has(id)) {
        held.delete(id);
      }
    }
    if (quiet === true) {
      return;
    }
    let payload = texts[0];
    for (let i = 0; i < ids.length; i++) {
      payload += held.get(ids[i]) + texts[i + 1];
    }
    const detail = '{"event":' + stringify(name) + ',"payload":' + (payload === "" ? "null" : payload) + "}";
    dispatch(new Event("brindle:event", { detail }));
  };
  Object.defineProperty(window, "deliverBrindleEvent", { value: deliver });

  // The page names the events it listens to (a JSON array of names); the shell sends it only those from
  // then on, and the latest of a name it had left out when the page takes it up late.
  document.addEventListener("brindle:listen", (event) => {
    if (typeof event.detail !== "string") {
      return;
    }
    let names;
    try {
      names = parse(event.detail);
    } catch {
      return;
    }
    if (Array.isArray(names) && names.every((name) => typeof name === "string")) {
      post(stringify({ listen: names })).catch(() => {});
    }
  });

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
          reply({ id, ok: false, code: "failed", error: "Brindle sent an answer that is not JSON." });
          return;
        }
        reply({ id, ok: true, value: parsed });
      },
      (error) => failure(id, error),
    );
  });
})();
