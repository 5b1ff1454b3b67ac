// The dialog plug-in's page script in a bare script context with a fake page bridge: what it sends, when
// alert returns, and what confirm's promise carries. Run with `node --test`; BRINDLE_DIALOG_SCRIPT names the
// script file.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const source = readFileSync(process.env.BRINDLE_DIALOG_SCRIPT, "utf8");

// A page with the script loaded; `answer(call)` decides each reply of the fake bridge (undefined: no reply).
function page(answer = () => undefined) {
  const document = new EventTarget();
  const calls = [];
  const context = vm.createContext({ document, CustomEvent, console });
  context.window = context;
  const reply = (detail) => document.dispatchEvent(new CustomEvent("brindle:reply", { detail }));
  document.addEventListener("brindle:invoke", (event) => {
    assert.equal(typeof event.detail, "string", "the detail crosses script worlds as a string");
    const call = JSON.parse(event.detail);
    calls.push(call);
    const outcome = answer(call);
    if (outcome !== undefined) {
      queueMicrotask(() => reply(JSON.stringify({ id: call.id, ...outcome })));
    }
  });
  vm.runInContext(source, context);
  return { window: context, calls, reply };
}

test("alert sends the message as text and returns before the dialog is answered", () => {
  const { window, calls } = page();
  assert.equal(window.alert("Saved"), undefined);
  window.alert(42);
  window.alert();
  assert.deepEqual(
    calls.map((c) => [c.cmd, c.args]),
    [
      ["plugin:dialog|message", { message: "Saved" }],
      ["plugin:dialog|message", { message: "42" }],
      ["plugin:dialog|message", { message: "" }],
    ],
  );
});

test("confirm returns a promise of the answer", async () => {
  const answers = [true, false];
  const { window, calls } = page(() => ({ ok: true, value: answers.shift() }));
  const first = window.confirm("Delete this clip?");
  assert.equal(Object.prototype.toString.call(first), "[object Promise]");
  assert.equal(await first, true);
  assert.equal(await window.confirm({ toString: () => "Really?" }), false);
  assert.deepEqual(
    calls.map((c) => [c.cmd, c.args]),
    [
      ["plugin:dialog|ask", { message: "Delete this clip?" }],
      ["plugin:dialog|ask", { message: "Really?" }],
    ],
  );
});

test("confirm rejects with the shell's error text", async () => {
  const { window } = page(() => ({ ok: false, error: "Unknown command plugin:dialog|ask" }));
  await assert.rejects(window.confirm("?"), { message: "Unknown command plugin:dialog|ask" });
});

test("replies to other calls and malformed replies are ignored", async () => {
  const { window, calls, reply } = page();
  let settled = false;
  const answer = window.confirm("Keep?").then((value) => {
    settled = true;
    return value;
  });
  const id = calls[0].id;
  assert.ok(id < 0, "the script's ids stay clear of the page's own, which count upwards");
  reply(JSON.stringify({ id: 1, ok: true, value: false }));
  reply("not json");
  reply(JSON.stringify(null));
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal(settled, false);
  reply(JSON.stringify({ id, ok: true, value: true }));
  assert.equal(await answer, true);
  // A second reply to the same id changes nothing.
  reply(JSON.stringify({ id, ok: true, value: false }));
  window.alert("next");
  assert.notEqual(calls[1].id, id);
});
