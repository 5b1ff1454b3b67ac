import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../../src/App';
import { BridgeError } from '../../src/bridge';
import { clip, imageClip, snapshot } from '../fixtures/snapshots.mjs';
import { fakeBridge, type FakeBridge } from './fake-bridge';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const TIFF = 'data:image/tiff;base64,SUkqAA==';

async function renderMain(bridge: FakeBridge) {
  const view = render(<App bridge={bridge} view="main" />);
  await settle();
  expect(view.container.querySelector('.status-line')?.textContent).not.toBe('Connecting to Brindle…');
  return view;
}

// Lets answers arrive and effects run; every interaction goes through act so effects never run late.
async function settle() {
  for (let i = 0; i < 3; i += 1) await act(async () => {});
}

// The calls a user action makes.
async function callsOf(bridge: FakeBridge, action: () => void) {
  const before = bridge.calls.length;
  await act(async () => {
    action();
  });
  await settle();
  return bridge.calls.slice(before);
}

async function emit(bridge: FakeBridge, event: string, payload: unknown) {
  await act(async () => bridge.emit(event, payload));
  await settle();
}

function lastCall(bridge: FakeBridge) {
  return bridge.calls[bridge.calls.length - 1];
}

function threeClips() {
  return snapshot({
    history: [clip('clip-3', { text: 'alpha' }), clip('clip-2', { text: 'beta' }), clip('clip-1', { text: 'gamma' })],
  });
}

describe('main view commands', () => {
  it('asks for a snapshot when it starts and whenever the window is shown', async () => {
    const bridge = fakeBridge(threeClips());
    await renderMain(bridge);
    expect(bridge.callsOf('get_snapshot')).toHaveLength(1);
    await emit(bridge, 'brindle://main-window-shown', null);
    expect(bridge.callsOf('get_snapshot')).toHaveLength(2);
    expect(screen.getByText('alpha')).toBeTruthy();
  });

  it.each([
    ['the product link', () => screen.getByRole('link', { name: /Brindle/ }), 'open_external_url', { url: 'https://brindle.app' }],
    ['the image history switch', () => screen.getByLabelText('Keep images in history'), 'set_image_history_enabled', { enabled: true }],
    ['the Confirm Paste switch', () => screen.getByLabelText('Confirm Paste'), 'set_confirm_paste_enabled', { enabled: true }],
    ['the primary action', () => screen.getByRole('button', { name: 'Paste newest clip' }), 'trigger_cycle', {}],
    ['a row’s remove button', () => screen.getByRole('button', { name: 'Remove clip 2 from the history' }), 'remove_history_item', { id: 'clip-2' }],
    ['the shortcut switch', () => screen.getByRole('button', { name: 'Turn off' }), 'clear_global_shortcuts', {}],
  ])('%s calls %s', async (_name, control, cmd, args) => {
    const bridge = fakeBridge({ ...threeClips(), imageHistoryEnabled: false });
    await renderMain(bridge);
    expect(await callsOf(bridge, () => fireEvent.click(control()))).toEqual([{ cmd, args }]);
  });

  it('turns the options off again with enabled false, and keeps the choice for the next start', async () => {
    const bridge = fakeBridge({ ...threeClips(), imageHistoryEnabled: true, confirmPasteEnabled: true });
    await renderMain(bridge);
    await callsOf(bridge, () => fireEvent.click(screen.getByLabelText('Keep images in history')));
    await callsOf(bridge, () => fireEvent.click(screen.getByLabelText('Confirm Paste')));
    expect(bridge.callsOf('set_image_history_enabled').map((c) => c.args)).toEqual([{ enabled: false }]);
    expect(bridge.callsOf('set_confirm_paste_enabled').map((c) => c.args)).toEqual([{ enabled: false }]);
    expect(window.localStorage.getItem('brindle.imageHistory')).toBe('false');

    // A fresh start of Brindle begins with both off; the page hands over what the user chose.
    const restarted = fakeBridge(snapshot({ imageHistoryEnabled: false }));
    window.localStorage.setItem('brindle.imageHistory', 'true');
    await renderMain(restarted);
    expect(restarted.callsOf('set_image_history_enabled').map((c) => c.args)).toEqual([{ enabled: true }]);
    expect(restarted.callsOf('set_confirm_paste_enabled')).toEqual([]);
  });

  it('keeps showing the latest request while earlier answers arrive, so each click flips it', async () => {
    const answers: Array<(value: unknown) => void> = [];
    const bridge = fakeBridge({ ...threeClips(), imageHistoryEnabled: false });
    bridge.handlers.set_image_history_enabled = (args) =>
      new Promise((resolve) => answers.push(() => resolve({ ...bridge.snapshot, imageHistoryEnabled: args.enabled })));
    await renderMain(bridge);
    const box = () => screen.getByLabelText('Keep images in history') as HTMLInputElement;
    await callsOf(bridge, () => fireEvent.click(box()));
    await callsOf(bridge, () => fireEvent.click(box()));
    // The first answer (on) comes while the second request (off) is on its way.
    await act(async () => answers[0](null));
    await settle();
    expect(box().checked).toBe(false);
    await callsOf(bridge, () => fireEvent.click(box()));
    expect(bridge.callsOf('set_image_history_enabled').map((c) => c.args.enabled)).toEqual([true, false, true]);
    await act(async () => answers[1](null));
    await settle();
    expect(box().checked).toBe(true);
    await act(async () => answers[2](null));
    await settle();
    expect(box().checked).toBe(true);
  });

  it('toggles an option with Return as well as with a click', async () => {
    const bridge = fakeBridge({ ...threeClips(), confirmPasteEnabled: false });
    await renderMain(bridge);
    const box = screen.getByLabelText('Confirm Paste');
    expect(await callsOf(bridge, () => fireEvent.keyDown(box, { key: 'Enter' }))).toEqual([
      { cmd: 'set_confirm_paste_enabled', args: { enabled: true } },
    ]);
  });

  it('resets a running cycle instead of starting one', async () => {
    const bridge = fakeBridge({ ...threeClips(), sessionActive: true, currentIndex: 0 });
    await renderMain(bridge);
    expect(await callsOf(bridge, () => fireEvent.click(screen.getByRole('button', { name: 'Reset cycle' })))).toEqual([
      { cmd: 'reset_cycle', args: {} },
    ]);
  });

  it.each([
    ['a promise', (answer: boolean) => Promise.resolve(answer)],
    ['a plain boolean', (answer: boolean) => answer],
    ['a failing dialog', (answer: boolean) => (answer ? Promise.reject(new Error('no display')) : false)],
  ])('clears the history only after a yes to the native confirmation (confirm returning %s)', async (kind, reply) => {
    for (const answer of [false, true]) {
      const bridge = fakeBridge(threeClips());
      const confirm = vi.fn(() => reply(answer) as boolean);
      window.confirm = confirm;
      const view = await renderMain(bridge);
      const calls = await callsOf(bridge, () => fireEvent.click(screen.getByRole('button', { name: 'Clear all' })));
      expect(confirm).toHaveBeenCalledWith("Clear all 3 clips from Brindle's history?");
      const cleared = answer && kind !== 'a failing dialog';
      expect(calls.map((call) => call.cmd)).toEqual(
        cleared ? ['keep_main_window_visible_for_native_dialog', 'clear_history'] : ['keep_main_window_visible_for_native_dialog'],
      );
      view.unmount();
    }
  });

  it('opens the three permission ways when permissions are missing', async () => {
    const bridge = fakeBridge(
      snapshot({ accessibilityTrusted: false, inputMonitoringTrusted: false, enhancedCycleEnabled: false }),
    );
    await renderMain(bridge);
    for (const [name, cmd] of [
      ['Request access', 'request_accessibility_permission'],
      ['Open accessibility settings', 'open_accessibility_settings'],
      ['Open keyboard settings', 'open_input_monitoring_settings'],
    ]) {
      expect(await callsOf(bridge, () => fireEvent.click(screen.getByRole('button', { name })))).toEqual([
        { cmd, args: {} },
      ]);
    }
  });

  it('shows the error text of a failed command', async () => {
    const bridge = fakeBridge(threeClips(), {
      trigger_cycle: () => {
        throw new Error('Brindle state is unavailable.');
      },
    });
    await renderMain(bridge);
    await callsOf(bridge, () => fireEvent.click(screen.getByRole('button', { name: 'Paste newest clip' })));
    expect(screen.getByText('Brindle state is unavailable.')).toBeTruthy();
  });

  it('keeps the window as high as its content', async () => {
    const observers: ResizeObserverCallback[] = [];
    const original = globalThis.ResizeObserver;
    globalThis.ResizeObserver = class {
      constructor(callback: ResizeObserverCallback) {
        observers.push(callback);
      }
      observe() {}
      unobserve() {}
      disconnect() {}
    } as unknown as typeof ResizeObserver;
    const frames = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => {
      run(0);
      return 0;
    });
    try {
      const bridge = fakeBridge(threeClips());
      const { container } = await renderMain(bridge);
      const shell = container.querySelector('.shell') as HTMLElement;
      let height = 612.4;
      shell.getBoundingClientRect = () => ({ height }) as DOMRect;
      await act(async () => observers.forEach((observe) => observe([], {} as ResizeObserver)));
      height = 612.2; // The same whole height again: no second request.
      await act(async () => observers.forEach((observe) => observe([], {} as ResizeObserver)));
      height = 480;
      await act(async () => observers.forEach((observe) => observe([], {} as ResizeObserver)));
      expect(bridge.callsOf('resize_main_window_to_content').map((c) => c.args)).toEqual([
        { height: 613 },
        { height: 480 },
      ]);
    } finally {
      globalThis.ResizeObserver = original;
      frames.mockRestore();
    }
  });
});

describe('shortcut row', () => {
  it('registers the saved shortcut once the permissions are in place, and again after they come back', async () => {
    const bridge = fakeBridge(snapshot({ inputMonitoringTrusted: false, enhancedCycleEnabled: false }));
    await renderMain(bridge);
    expect(bridge.callsOf('set_global_shortcuts')).toEqual([]);
    expect(screen.getByText('Waiting')).toBeTruthy();

    await emit(bridge, 'brindle://snapshot', snapshot());
    expect(bridge.callsOf('set_global_shortcuts').map((c) => c.args)).toEqual([{ shortcuts: ['Shift+Cmd+V'] }]);
    expect(screen.getByText('On')).toBeTruthy();
    expect(screen.getByText('Shift+Super+V')).toBeTruthy();

    // A permission lost and regained: the native side dropped the shortcut, so the page registers it again.
    await emit(bridge, 'brindle://snapshot', snapshot({ accessibilityTrusted: false }));
    await emit(bridge, 'brindle://snapshot', snapshot());
    expect(bridge.callsOf('set_global_shortcuts')).toHaveLength(2);
  });

  it('records a pressed shortcut, sends it in the shell grammar and shows it as this desktop writes it', async () => {
    const bridge = fakeBridge(snapshot());
    await renderMain(bridge);
    const recorder = screen.getByRole('button', { name: /Paste shortcut/ });
    await callsOf(bridge, () => fireEvent.click(recorder));
    expect(recorder.getAttribute('aria-pressed')).toBe('true');
    await act(async () => {
      fireEvent.keyDown(recorder, { key: 'Meta', code: 'MetaLeft', metaKey: true });
    });
    expect(within(recorder).getByText('Super+…')).toBeTruthy();
    await act(async () => {
      fireEvent.keyDown(recorder, { key: 'B', code: 'KeyB', metaKey: true, shiftKey: true, ctrlKey: true });
    });
    expect(lastCall(bridge)).toEqual({ cmd: 'set_global_shortcuts', args: { shortcuts: ['Ctrl+Shift+Cmd+B'] } });
    expect(within(recorder).getByText('Ctrl+Shift+Super+B')).toBeTruthy();
    expect(window.localStorage.getItem('brindle.shortcut')).toBe('Ctrl+Shift+Cmd+B');
  });

  it('counts a held Super key even when the engine leaves metaKey unset on the next key, as WebKitGTK does', async () => {
    const bridge = fakeBridge(snapshot());
    await renderMain(bridge);
    const recorder = screen.getByRole('button', { name: /Paste shortcut/ });
    await callsOf(bridge, () => fireEvent.click(recorder));
    await act(async () => {
      fireEvent.keyDown(recorder, { key: 'Shift', code: 'ShiftLeft', shiftKey: true });
      fireEvent.keyDown(recorder, { key: 'Super', code: 'MetaLeft', shiftKey: true });
      fireEvent.keyDown(recorder, { key: 'V', code: 'KeyV', shiftKey: true });
    });
    expect(lastCall(bridge)).toEqual({ cmd: 'set_global_shortcuts', args: { shortcuts: ['Shift+Cmd+V'] } });

    // Once Super is let go, a press without it is refused again.
    await callsOf(bridge, () => fireEvent.click(recorder));
    await act(async () => {
      fireEvent.keyUp(recorder, { key: 'Super', code: 'MetaLeft', shiftKey: true });
      fireEvent.keyDown(recorder, { key: 'V', code: 'KeyV', shiftKey: true });
    });
    expect(within(recorder.parentElement!.parentElement!).getByText('Hold Ctrl, Alt or Super together with the key.')).toBeTruthy();
  });

  it('cancels with Escape, refuses a key without a modifier, and keeps the old shortcut when the shell refuses', async () => {
    const bridge = fakeBridge(snapshot());
    await renderMain(bridge);
    const recorder = screen.getByRole('button', { name: /Paste shortcut/ });
    const before = bridge.callsOf('set_global_shortcuts').length;

    await callsOf(bridge, () => fireEvent.click(recorder));
    await act(async () => {
      fireEvent.keyDown(recorder, { key: 'Escape', code: 'Escape' });
    });
    expect(recorder.getAttribute('aria-pressed')).toBe('false');

    await callsOf(bridge, () => fireEvent.click(recorder));
    await act(async () => {
      fireEvent.keyDown(recorder, { key: 'v', code: 'KeyV' });
    });
    expect(screen.getByText('Hold Ctrl, Alt or Super together with the key.')).toBeTruthy();
    expect(bridge.callsOf('set_global_shortcuts')).toHaveLength(before);

    bridge.handlers.set_global_shortcuts = () => {
      throw new BridgeError("Invalid Brindle shortcut 'Alt+Q': unknown key", 'invalid_shortcut');
    };
    await act(async () => {
      fireEvent.keyDown(recorder, { key: 'q', code: 'KeyQ', altKey: true });
    });
    expect(lastCall(bridge).args).toEqual({ shortcuts: ['Alt+Q'] });
    expect(screen.getByText("Invalid Brindle shortcut 'Alt+Q': unknown key")).toBeTruthy();
    expect(within(recorder).getByText('Shift+Super+V')).toBeTruthy();
    expect(screen.getByText('On')).toBeTruthy();
  });
});

describe('update check', () => {
  it('says the update channel is not available when the shell refuses or lacks the plug-in', async () => {
    const failures = [
      new BridgeError("Brindle refused the command 'plugin:updater|check': this page may not call it.", 'refused'),
      new BridgeError('Brindle cannot update itself in this build: the self-update plug-in is not part of it.', 'unavailable'),
    ];
    for (const failure of failures) {
      cleanup();
      const bridge = fakeBridge(snapshot(), {
        'plugin:updater|check': () => {
          throw failure;
        },
      });
      await renderMain(bridge);
      await callsOf(bridge, () => fireEvent.click(screen.getByRole('button', { name: 'Check for updates' })));
      const button = screen.getByRole('button', { name: 'Update channel not available' }) as HTMLButtonElement;
      expect(button.disabled).toBe(true);
      expect(bridge.callsOf('set_update_available')).toEqual([]);
    }
  });

  it('reports a found update, installs it with progress and restarts', async () => {
    let finishInstall: (value: null) => void = () => undefined;
    const bridge = fakeBridge(snapshot(), {
      'plugin:updater|check': () => ({ version: '0.2.0', currentVersion: '0.1.5', date: null, body: null }),
      'plugin:updater|download_and_install': () => new Promise((resolve) => (finishInstall = resolve)),
    });
    await renderMain(bridge);
    await callsOf(bridge, () => fireEvent.click(screen.getByRole('button', { name: 'Check for updates' })));
    expect(bridge.callsOf('set_update_available').map((c) => c.args)).toEqual([{ available: true }]);
    await callsOf(bridge, () => fireEvent.click(screen.getByRole('button', { name: 'Install 0.2.0' })));
    await act(async () =>
      bridge.emit('brindle://update-progress', { phase: 'download', downloaded: 512, total: 1024 }),
    );
    expect(screen.getByRole('button', { name: 'Downloading 50%' })).toBeTruthy();
    await act(async () => finishInstall(null));
    expect(bridge.commands().slice(-2)).toEqual(['plugin:updater|download_and_install', 'plugin:process|restart']);
  });

  it('tells the native side when no update is found and shows check failures', async () => {
    const bridge = fakeBridge(snapshot(), { 'plugin:updater|check': () => null });
    await renderMain(bridge);
    await callsOf(bridge, () => fireEvent.click(screen.getByRole('button', { name: 'Check for updates' })));
    expect(bridge.callsOf('set_update_available').map((c) => c.args)).toEqual([{ available: false }]);
    expect(screen.getByRole('button', { name: 'Up to date' })).toBeTruthy();

    bridge.handlers['plugin:updater|check'] = () => {
      throw new Error('the manifest signature does not match');
    };
    await callsOf(bridge, () => fireEvent.click(screen.getByRole('button', { name: 'Up to date' })));
    expect(screen.getByText('Brindle could not check for updates: the manifest signature does not match')).toBeTruthy();

    // The page goes by the code: a plain failure whose text happens to name the command is shown as such.
    bridge.handlers['plugin:updater|check'] = () => {
      throw new Error('plugin:updater|check timed out');
    };
    await callsOf(bridge, () => fireEvent.click(screen.getByRole('button', { name: 'Check for updates' })));
    expect(screen.getByText('Brindle could not check for updates: plugin:updater|check timed out')).toBeTruthy();
  });
});

describe('snapshot rendering', () => {
  it('shows text and image clips, the selected row, status and error', async () => {
    const bridge = fakeBridge(
      snapshot({
        history: [
          clip('clip-4', { text: 'first line', preview: 'first line' }),
          imageClip('clip-3', PNG),
          imageClip('clip-2', TIFF, { mimeType: 'image/tiff', preview: 'Image - TIFF' }),
          imageClip('clip-1', 'https://example.invalid/tracker.png'),
        ],
        currentIndex: 1,
        lastStatus: 'Replaced image clip 2 of 4.',
        lastError: 'Brindle could not paste into the focused app.',
      }),
    );
    const { container } = await renderMain(bridge);
    const rows = [...container.querySelectorAll('.clip-row')];
    expect(rows).toHaveLength(4);
    expect(rows.map((row) => row.classList.contains('selected'))).toEqual([false, true, false, false]);
    expect(rows[0].querySelector('.clip-rank')?.textContent).toBe('1');
    expect(rows[1].querySelector('img')?.getAttribute('src')).toBe(PNG);
    expect(rows[2].querySelector('img')?.getAttribute('src')).toBe(TIFF);
    // An address that is not a PNG or TIFF data URL is never loaded.
    expect(rows[3].querySelector('img')).toBeNull();
    expect(rows[3].querySelector('.clip-image-fallback')).toBeTruthy();
    expect(screen.getByText('Replaced image clip 2 of 4.')).toBeTruthy();
    expect(screen.getByText('Brindle could not paste into the focused app.')).toBeTruthy();
    expect(screen.getByText('4 of 20')).toBeTruthy();
    expect(screen.getByText('Idle')).toBeTruthy();
  });

  it('moves the copied-ago texts on only while the page is on screen, and at once when it shows again', async () => {
    let state: DocumentVisibilityState = 'visible';
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state);
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    try {
      const bridge = fakeBridge(snapshot({ history: [clip('clip-1', { text: 'alpha', copiedAt: Date.now() })] }));
      const { container } = await renderMain(bridge);
      const age = () => container.querySelector('.clip-row')?.textContent ?? '';
      await act(async () => {
        vi.advanceTimersByTime(2 * 60_000);
      });
      expect(age()).toContain('2 min ago');
      expect(vi.getTimerCount()).toBe(1);

      state = 'hidden';
      await act(async () => {
        document.dispatchEvent(new Event('visibilitychange'));
      });
      // Hidden, the page keeps no clock running.
      expect(vi.getTimerCount()).toBe(0);
      await act(async () => {
        vi.advanceTimersByTime(10 * 60_000);
      });
      expect(age()).toContain('2 min ago');

      state = 'visible';
      await act(async () => {
        document.dispatchEvent(new Event('visibilitychange'));
      });
      expect(age()).toContain('12 min ago');
    } finally {
      vi.useRealTimers();
      visibility.mockRestore();
    }
  });

  it('shows the empty state with clear all disabled', async () => {
    const { container } = await renderMain(fakeBridge(snapshot({ imageHistoryEnabled: false })));
    expect(container.querySelector('.empty-state')?.textContent).toContain('Copy some text');
    expect(container.querySelector('.history-list')).toBeNull();
    expect((screen.getByRole('button', { name: 'Clear all' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    [{}, 'strip', []],
    [{ accessibilityTrusted: false }, 'card', ['Allow accessibility access', 'Request access']],
    [
      {
        keyboardWatcherReady: false,
        inputMonitoringTrusted: false,
        enhancedCycleEnabled: false,
        keyboardWatcherError: 'Enable Input Monitoring and restart Brindle.',
      },
      'card',
      ['Allow keyboard access', 'Open keyboard settings', 'Enable Input Monitoring and restart Brindle.'],
    ],
    [
      { accessibilityTrusted: false, keyboardWatcherReady: false, enhancedCycleEnabled: false },
      'card',
      ['Brindle needs two permissions', 'Request access', 'Open keyboard settings'],
    ],
  ])('permission state %j shows the %s', async (fields, kind, texts) => {
    const { container } = await renderMain(fakeBridge(snapshot(fields)));
    expect(container.querySelector('.permission-strip') !== null).toBe(kind === 'strip');
    expect(container.querySelectorAll('.permission-panel.warning')).toHaveLength(kind === 'card' ? 1 : 0);
    for (const text of texts) expect(screen.getByText(text)).toBeTruthy();
    const primary = screen.getByRole('button', { name: 'Paste newest clip' }) as HTMLButtonElement;
    expect(primary.disabled).toBe(kind === 'card');
  });

  it('drops an event that is not a snapshot', async () => {
    const bridge = fakeBridge(threeClips());
    await renderMain(bridge);
    await emit(bridge, 'brindle://snapshot', { history: 'nope' });
    expect(screen.getByText('alpha')).toBeTruthy();
  });
});
