// The bridge reaches the views through a context, so a test renders a view with a fake bridge.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Bridge } from './bridge';

export const BridgeContext = createContext<Bridge | null>(null);

export function useBridge(): Bridge {
  const bridge = useContext(BridgeContext);
  if (!bridge) throw new Error('Brindle page: a view was rendered without a bridge.');
  return bridge;
}
