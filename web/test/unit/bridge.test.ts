import { describe, expect, it, vi } from 'vitest';
import { BridgeError, createDocumentBridge, errorCode } from '../../src/bridge';

// Plays the shell's bridge script: answers each "brindle:invoke" with the given reply.
function shell(answer: (call: { id: number; cmd: string; args: unknown }) => object | null) {
  const seen: unknown[] = [];
  const onInvoke = (event: Event) => {
    const detail = (event as CustomEvent).detail;
    seen.push(detail);
    const call = JSON.parse(detail);
    const reply = answer(call);
    if (reply) document.dispatchEvent(new CustomEvent('brindle:reply', { detail: JSON.stringify(reply) }));
  };
  document.addEventListener('brindle:invoke', onInvoke);
  return { seen, stop: () => document.removeEventListener('brindle:invoke', onInvoke) };
}

function fire(detail: unknown) {
  document.dispatchEvent(new CustomEvent('brindle:event', { detail }));
}

describe('document bridge', () => {
  it('sends each call as a JSON string with a fresh id and resolves with the value', async () => {
    const fake = shell(({ id, cmd }) => ({ id, ok: true, value: { echoed: cmd } }));
    const bridge = createDocumentBridge(document);
    await expect(bridge.invoke('remove_history_item', { id: 'clip-3' })).resolves.toEqual({
      echoed: 'remove_history_item',
    });
    await expect(bridge.invoke('get_snapshot')).resolves.toEqual({ echoed: 'get_snapshot' });
    fake.stop();
    expect(fake.seen.every((detail) => typeof detail === 'string')).toBe(true);
    const [first, second] = fake.seen.map((detail) => JSON.parse(detail as string));
    expect(first).toEqual({ id: first.id, cmd: 'remove_history_item', args: { id: 'clip-3' } });
    expect(second).toEqual({ id: second.id, cmd: 'get_snapshot', args: {} });
    expect(second.id).not.toBe(first.id);
  });

  it('rejects with the error text and settles each call only once', async () => {
    const fake = shell(({ id }) => ({ id, ok: false, error: 'Unsupported URL: ftp://x' }));
    const bridge = createDocumentBridge(document);
    const call = bridge.invoke('open_external_url', { url: 'ftp://x' });
    await expect(call).rejects.toThrow('Unsupported URL: ftp://x');
    fake.stop();

    // A second, late answer for the same id and answers that are not JSON strings change nothing.
    const late = shell(() => null);
    const pending = bridge.invoke('get_snapshot');
    const { id } = JSON.parse(late.seen[0] as string);
    late.stop();
    document.dispatchEvent(new CustomEvent('brindle:reply', { detail: { id, ok: true, value: 'object detail' } }));
    document.dispatchEvent(new CustomEvent('brindle:reply', { detail: 'not json' }));
    document.dispatchEvent(new CustomEvent('brindle:reply', { detail: JSON.stringify({ id, ok: true, value: 1 }) }));
    document.dispatchEvent(new CustomEvent('brindle:reply', { detail: JSON.stringify({ id, ok: true, value: 2 }) }));
    await expect(pending).resolves.toBe(1);
  });

  it('carries the error code beside the text; a missing or unknown code is a plain failure', async () => {
    const cases = [
      { reply: { code: 'invalid_shortcut', error: 'bad key' }, code: 'invalid_shortcut' },
      { reply: { code: 'unavailable', error: 'no updater' }, code: 'unavailable' },
      { reply: { error: 'old shell' }, code: 'failed' },
      { reply: { code: 'from_the_future', error: 'newer shell' }, code: 'failed' },
    ];
    for (const c of cases) {
      const fake = shell(({ id }) => ({ id, ok: false, ...c.reply }));
      const failure = await createDocumentBridge(document).invoke('get_snapshot').catch((e: unknown) => e);
      fake.stop();
      expect(failure).toBeInstanceOf(BridgeError);
      expect((failure as BridgeError).message).toBe(c.reply.error);
      expect(errorCode(failure)).toBe(c.code);
    }
    expect(errorCode(new Error('not from the bridge'))).toBe('failed');
  });

  it('delivers events by name until the subscription ends, and survives a failing handler', () => {
    const bridge = createDocumentBridge(document);
    const snapshots: unknown[] = [];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    bridge.listen('brindle://snapshot', () => {
      throw new Error('handler bug');
    });
    const stop = bridge.listen('brindle://snapshot', (payload) => snapshots.push(payload));
    const shown: unknown[] = [];
    bridge.listen('brindle://main-window-shown', (payload) => shown.push(payload));

    fire(JSON.stringify({ event: 'brindle://snapshot', payload: { n: 1 } }));
    fire(JSON.stringify({ event: 'brindle://main-window-shown', payload: null }));
    fire('{broken');
    fire({ event: 'brindle://snapshot', payload: { n: 'not a string detail' } });
    stop();
    fire(JSON.stringify({ event: 'brindle://snapshot', payload: { n: 2 } }));

    expect(snapshots).toEqual([{ n: 1 }]);
    expect(shown).toEqual([null]);
    expect(errors).toHaveBeenCalled();
    errors.mockRestore();
  });

  it('tells the shell every event name it listens to, those of one task in one message', async () => {
    // A document of its own, so the listeners of this bridge hear none of the other tests' events.
    const doc = document.implementation.createHTMLDocument('');
    const told: unknown[] = [];
    doc.addEventListener('brindle:listen', (event) => told.push(JSON.parse((event as CustomEvent).detail as string)));
    const bridge = createDocumentBridge(doc);
    const stop = bridge.listen('brindle://snapshot', () => undefined);
    bridge.listen('brindle://main-window-shown', () => undefined);
    bridge.listen('brindle://snapshot', () => undefined);
    await Promise.resolve();
    expect(told).toEqual([['brindle://snapshot', 'brindle://main-window-shown']]);

    // A name it ended and takes up again was never dropped from the list, so it is not told again.
    stop();
    bridge.listen('brindle://snapshot', () => undefined);
    bridge.listen('brindle://update-progress', () => undefined);
    await Promise.resolve();
    expect(told).toEqual([
      ['brindle://snapshot', 'brindle://main-window-shown'],
      ['brindle://snapshot', 'brindle://main-window-shown', 'brindle://update-progress'],
    ]);
  });

  it('holds events for a page that is not shown and hands over only the latest once it is', () => {
    let state: DocumentVisibilityState = 'hidden';
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state);
    const parse = vi.spyOn(JSON, 'parse');
    const bridge = createDocumentBridge(document);
    const later: unknown[] = [];
    const now: unknown[] = [];
    bridge.listen('brindle://snapshot', (payload) => later.push(payload), { latestWhenShown: true });
    bridge.listen('brindle://snapshot', (payload) => now.push(payload));
    bridge.listen('brindle://cycle-overlay', (payload) => now.push(payload));

    fire(JSON.stringify({ event: 'brindle://snapshot', payload: { n: 1 } }));
    fire(JSON.stringify({ event: 'brindle://snapshot', payload: { n: 2 } }));
    fire(JSON.stringify({ event: 'brindle://cycle-overlay', payload: { o: 1 } }));
    // Nobody listens to this one: its payload is never parsed.
    const unheard = '{"event":"brindle://update-progress","payload":{"downloaded":1}}';
    fire(unheard);
    expect(parse.mock.calls.some(([text]) => text === unheard)).toBe(false);
    expect(later).toEqual([]);
    expect(now).toEqual([{ n: 1 }, { n: 2 }, { o: 1 }]);

    state = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(later).toEqual([{ n: 2 }]);
    fire(JSON.stringify({ event: 'brindle://snapshot', payload: { n: 3 } }));
    document.dispatchEvent(new Event('visibilitychange'));
    expect(later).toEqual([{ n: 2 }, { n: 3 }]);
    parse.mockRestore();
    visibility.mockRestore();
  });
});
