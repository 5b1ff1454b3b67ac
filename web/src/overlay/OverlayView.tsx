// The cycle overlay: the rows of the latest "brindle://cycle-overlay" payload. The native side sizes the
// window to the rows (34 px each, 4 px apart), so the card fills the window and draws its own frame.
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { useBridge } from '../context';
import { CYCLE_OVERLAY_EVENT, safeImageUrl, toOverlayPayload, type CycleOverlayPayload, type OverlayItem } from '../contract';
import { TrashIcon } from '../icons';
import { useTheme } from '../theme';

function Thumb({ item }: { item: OverlayItem }) {
  const [broken, setBroken] = useState<string | null>(null);
  if (item.kind === 'text') {
    return (
      <span class="cycle-overlay-thumb" aria-hidden="true">
        Aa
      </span>
    );
  }
  const url = safeImageUrl(item.imagePreviewDataUrl);
  return (
    <span class="cycle-overlay-thumb image" aria-hidden="true">
      {url !== null && broken !== url ? <img src={url} alt="" onError={() => setBroken(url)} /> : 'IMG'}
    </span>
  );
}

function Row(props: { item: OverlayItem; active: boolean; removing: boolean; onRemove: (id: string) => void }) {
  const { item, active } = props;
  return (
    <li class={`cycle-overlay-item${active ? ' active' : ''}`} aria-current={active ? 'true' : undefined}>
      <span class="cycle-overlay-count">{item.ordinal}</span>
      <span class="cycle-overlay-content">
        <Thumb item={item} />
        <span class="cycle-overlay-preview">{item.preview}</span>
      </span>
      <button
        type="button"
        class="cycle-overlay-delete"
        aria-label={`Remove clip ${item.ordinal} from the history`}
        title="Remove from history"
        disabled={props.removing}
        onClick={() => props.onRemove(item.id)}
      >
        <TrashIcon class="cycle-overlay-trash-icon" />
      </button>
    </li>
  );
}

export function OverlayView() {
  const bridge = useBridge();
  const [payload, setPayload] = useState<CycleOverlayPayload | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  // The card plays its entry animation each time the window comes into view, not on every step.
  const [showing, setShowing] = useState(0);
  useTheme();

  useEffect(() => {
    const stop = bridge.listen(CYCLE_OVERLAY_EVENT, (value) => {
      const next = toOverlayPayload(value);
      // Events can overtake each other; a showing with a smaller sequence is stale.
      if (next) setPayload((current) => (current && current.sequence > next.sequence ? current : next));
    });
    const onVisibility = () => {
      if (document.visibilityState === 'visible') setShowing((count) => count + 1);
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      stop();
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [bridge]);

  const remove = (id: string) => {
    setRemoving(id);
    bridge
      .invoke('remove_history_item', { id })
      .catch((failure: unknown) => console.error(`Brindle page: removing ${id} failed: ${errorText(failure)}`))
      .finally(() => setRemoving(null));
  };

  const items = payload?.items ?? [];
  return (
    <div class="cycle-overlay-shell">
      {items.length > 0 && payload && (
        <div class="cycle-overlay-card" key={showing}>
          <div class="cycle-overlay-viewport">
            <ol class="cycle-overlay-list" aria-label={`Clipboard history, ${payload.total} clips`}>
              {items.map((item, index) => (
                <Row
                  key={item.id}
                  item={item}
                  active={index === 0 && payload.hasSelection}
                  removing={removing === item.id}
                  onRemove={remove}
                />
              ))}
            </ol>
          </div>
        </div>
      )}
    </div>
  );
}
