// The clip history, newest first: previews, image thumbnails, rank badges, remove per row and clear all.
import { useState } from 'preact/hooks';
import { safeImageUrl, type ClipEntry, type Snapshot } from '../contract';
import { clipKindLabel, formatAge, formatSize } from '../format';
import { CloseIcon, ImageIcon } from '../icons';

interface HistoryProps {
  snapshot: Snapshot | null;
  now: number;
  pending: ReadonlySet<string>;
  onRemove: (id: string) => void;
  onClear: () => void;
}

// The full text of a clip can be large; a tooltip shows its beginning.
const TOOLTIP_LIMIT = 400;

function tooltip(clip: ClipEntry): string | undefined {
  if (clip.kind !== 'text' || clip.text === null) return undefined;
  return clip.text.length > TOOLTIP_LIMIT ? `${clip.text.slice(0, TOOLTIP_LIMIT)}…` : clip.text;
}

function ClipMedia({ clip, rank }: { clip: ClipEntry; rank: number }) {
  const [broken, setBroken] = useState<string | null>(null);
  if (clip.kind === 'text') {
    return (
      <span class="clip-media">
        <span class="clip-rank" aria-hidden="true">
          {rank}
        </span>
      </span>
    );
  }
  const url = safeImageUrl(clip.imagePreviewDataUrl);
  // An engine that cannot decode the format (TIFF in most of them) gets the fallback box instead.
  const showImage = url !== null && broken !== url;
  return (
    <span class="clip-media image">
      {showImage ? (
        <img class="clip-thumb" src={url} alt="" onError={() => setBroken(url)} />
      ) : (
        <span class="clip-image-fallback">
          <ImageIcon />
          <span>{clip.mimeType === 'image/tiff' ? 'TIFF' : 'PNG'}</span>
        </span>
      )}
      <span class="clip-rank mini" aria-hidden="true">
        {rank}
      </span>
    </span>
  );
}

function ClipRow(props: {
  clip: ClipEntry;
  index: number;
  selected: boolean;
  now: number;
  removing: boolean;
  onRemove: (id: string) => void;
}) {
  const { clip, index, selected } = props;
  const rank = index + 1;
  const meta = [clipKindLabel(clip.kind, clip.mimeType), formatSize(clip.size), formatAge(clip.copiedAt, props.now)];
  return (
    <li class={`clip-row${selected ? ' selected' : ''}`} aria-current={selected ? 'true' : undefined}>
      <ClipMedia clip={clip} rank={rank} />
      <div class="clip-copy" title={tooltip(clip)}>
        <p class="clip-preview">
          <span class="visually-hidden">{`${rank}. `}</span>
          {clip.preview}
        </p>
        <p class="clip-meta">
          {selected && <span class="clip-current">Current · </span>}
          {meta.join(' · ')}
        </p>
      </div>
      <button
        type="button"
        class="recents-close-button"
        aria-label={`Remove clip ${rank} from the history`}
        title="Remove from history"
        disabled={props.removing}
        onClick={() => props.onRemove(clip.id)}
      >
        <CloseIcon />
      </button>
    </li>
  );
}

export function History({ snapshot, now, pending, onRemove, onClear }: HistoryProps) {
  const history = snapshot?.history ?? [];
  const limit = snapshot?.historyLimit ?? 20;
  return (
    <section class="history-section" aria-labelledby="history-title">
      <div class="section-head">
        <div class="section-title">
          <h2 id="history-title">History</h2>
          <span class="section-count">
            {history.length} of {limit}
          </span>
        </div>
        <div class="section-actions">
          <button
            type="button"
            class="section-button"
            disabled={history.length === 0 || pending.has('clear_history')}
            onClick={onClear}
          >
            Clear all
          </button>
        </div>
      </div>
      {history.length === 0 ? (
        <div class="empty-state">
          <p class="empty-title">No clips yet</p>
          <p class="empty-copy">
            {snapshot?.imageHistoryEnabled
              ? 'Copy some text or an image and it shows up here.'
              : 'Copy some text and it shows up here.'}
          </p>
        </div>
      ) : (
        <ol class="history-list" aria-label="Saved clips, newest first">
          {history.map((clip, index) => (
            <ClipRow
              key={clip.id}
              clip={clip}
              index={index}
              selected={snapshot?.currentIndex === index}
              now={now}
              removing={pending.has(`remove_history_item:${clip.id}`)}
              onRemove={onRemove}
            />
          ))}
        </ol>
      )}
    </section>
  );
}
