// A stand-in for the desktop shell's side of the bridge: records every call, answers from a table of
// handlers (snapshot commands answer with the current snapshot by default) and fires events.
import type { Bridge } from '../../src/bridge';
import { BridgeError } from '../../src/bridge';
import type { Snapshot } from '../../src/contract';
import { snapshot as makeSnapshot } from '../fixtures/snapshots.mjs';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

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

export interface FakeBridge extends Bridge {
  calls: Call[];
  snapshot: Snapshot;
  handlers: Record<string, Handler>;
  emit(event: string, payload: unknown): void;
  commands(): string[];
  callsOf(cmd: string): Call[];
}

// A handler that throws makes the call fail with the thrown text, as the shell's error answer does; a
// thrown BridgeError keeps its code, anything else fails with the code `failed`.
export function fakeBridge(initial: Snapshot = makeSnapshot() as Snapshot, handlers: Record<string, Handler> = {}): FakeBridge {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const fake: FakeBridge = {
    calls: [],
    snapshot: initial,
    handlers,
    invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      fake.calls.push({ cmd, args });
      const handler = fake.handlers[cmd];
      try {
        const value = handler ? handler(args) : SNAPSHOT_COMMANDS.has(cmd) ? fake.snapshot : null;
        return Promise.resolve(value as T);
      } catch (error) {
        if (error instanceof BridgeError) return Promise.reject(error);
        return Promise.reject(new BridgeError(error instanceof Error ? error.message : String(error)));
      }
    },
    listen<T>(event: string, handler: (payload: T) => void) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      const entry = handler as (payload: unknown) => void;
      set.add(entry);
      return () => set.delete(entry);
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    commands() {
      return fake.calls.map((call) => call.cmd);
    },
    callsOf(cmd) {
      return fake.calls.filter((call) => call.cmd === cmd);
    },
  };
  return fake;
}
