// Injected before the page's own scripts: plays the desktop shell's side of the page bridge. It answers
// every "brindle:invoke" (snapshot commands with the current snapshot, the update check with the shell's
// refusal), records the calls, and lets the check fire events into the page. Like the shell, it sends an
// event only once the page has said it listens to its name, and holds the latest one of a name until then:
// a page announces its names only after its first render, which can come after the load event.
// eslint-disable-next-line no-unused-vars
function installFakeBridge(initial) {
  const SNAPSHOT_COMMANDS = new Set([
    'get_snapshot',
    'trigger_cycle',
    'reset_cycle',
    'clear_history',
    'remove_history_item',
    'set_update_available',
    'set_image_history_enabled',
    'set_confirm_paste_enabled',
    'request_accessibility_permission',
  ]);
  const state = { snapshot: initial.snapshot, calls: [] };
  const send = (type, detail) => document.dispatchEvent(new CustomEvent(type, { detail: JSON.stringify(detail) }));
  const listened = new Set();
  const held = new Map();
  document.addEventListener('brindle:listen', (event) => {
    for (const name of JSON.parse(event.detail)) {
      listened.add(name);
      if (held.has(name)) {
        send('brindle:event', { event: name, payload: held.get(name) });
        held.delete(name);
      }
    }
  });
  document.addEventListener('brindle:invoke', (event) => {
    const { id, cmd, args } = JSON.parse(event.detail);
    state.calls.push({ cmd, args });
    let reply;
    if (cmd.startsWith('plugin:updater|')) {
      reply = { id, ok: false, error: `Brindle does not allow the command ${cmd}.` };
    } else if (SNAPSHOT_COMMANDS.has(cmd)) {
      reply = { id, ok: true, value: state.snapshot };
    } else {
      reply = { id, ok: true, value: cmd === 'main_window_visible' ? true : null };
    }
    setTimeout(() => send('brindle:reply', reply), 0);
  });
  window.__brindleFake = {
    calls: state.calls,
    emit(name, payload) {
      if (name === 'brindle://snapshot') state.snapshot = payload;
      if (listened.has(name)) send('brindle:event', { event: name, payload });
      else held.set(name, payload);
    },
  };
  // The shell's dialog plug-in makes confirm answer with a promise.
  window.confirm = () => Promise.resolve(true);
}
