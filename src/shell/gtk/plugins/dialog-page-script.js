// Brindle's native dialogs for the page's alert and confirm. Runs at document start in the page's own
// script world and reaches the shell through the bridge's DOM events: a "brindle:invoke" event out, a
// "brindle:reply" event back, each carrying its JSON as a string (docs/page-bridge.md).
(() => {
  "use strict";
  // Negative ids: the page's own bridge counts upwards, and each side ignores the replies it did not ask for.
  let nextId = -1;
  const pending = new Map();

  document.addEventListener("brindle:reply", (event) => {
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (reply === null || typeof reply !== "object") {
      return;
    }
    const settle = pending.get(reply.id);
    if (settle === undefined) {
      return;
    }
    pending.delete(reply.id);
    settle(reply);
  });

  const invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = nextId--;
      pending.set(id, (reply) => (reply.ok ? resolve(reply.value) : reject(new Error(String(reply.error)))));
      document.dispatchEvent(new CustomEvent("brindle:invoke", { detail: JSON.stringify({ id, cmd, args }) }));
    });

  // alert() without an argument shows an empty message, as in a browser, not the text "undefined".
  const text = (args) => (args.length === 0 ? "" : String(args[0]));

  // The page does not wait for the message: the dialog's answer only ends the call.
  window.alert = function alert(...args) {
    invoke("plugin:dialog|message", { message: text(args) }).catch((error) => {
      console.error("Brindle could not show a message:", error);
    });
  };

  // Returns a Promise of the answer: the page writes `await window.confirm(...)`.
  window.confirm = function confirm(...args) {
    return invoke("plugin:dialog|ask", { message: text(args) }).then((answer) => answer === true);
  };
})();
