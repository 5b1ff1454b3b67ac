// Both windows load this page; the overlay window adds ?overlay=1.
import type { Bridge } from './bridge';
import { BridgeContext } from './context';
import { MainView } from './main/MainView';
import { OverlayView } from './overlay/OverlayView';

export type View = 'main' | 'overlay';

export function viewFor(search: string): View {
  return new URLSearchParams(search).get('overlay') === '1' ? 'overlay' : 'main';
}

export function App({ bridge, view }: { bridge: Bridge; view: View }) {
  return <BridgeContext.Provider value={bridge}>{view === 'overlay' ? <OverlayView /> : <MainView />}</BridgeContext.Provider>;
}
