// The shell tests' page. It talks to the bridge exactly as Brindle's page does (docs/page-bridge.md),
// records every event and reply for the tests to read, and in the overlay view draws one blue square on a
// transparent body, so a screenshot shows whether the window lets the desktop through.
const overlay = new URLSearchParams(location.search).get("overlay") === "1";
window.__events = [];
let nextId = 1;

document.addEventListener("brindle:event", (event) => window.__events.push(JSON.parse(event.detail)));

window.__invoke = (cmd, args) =>
  new Promise((resolve) => {
    const id = nextId++;
    const listener = (event) => {
      const reply = JSON.parse(event.detail);
      if (reply.id === id) {
        document.removeEventListener("brindle:reply", listener);
        resolve(reply);
      }
    };
    document.addEventListener("brindle:reply", listener);
    document.dispatchEvent(new CustomEvent("brindle:invoke", { detail: JSON.stringify({ id, cmd, args }) }));
  });

if (overlay) {
  document.body.classList.add("overlay-body");
} else {
  document.getElementById("root").textContent = "Brindle test page";
}
window.__ready = true;
