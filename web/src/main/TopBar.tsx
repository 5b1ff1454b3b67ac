// The header: the product link and version, the session badge, the theme switch and the update control.
import { ClipboardIcon, MoonIcon, RefreshIcon, SunIcon } from '../icons';
import type { Theme } from '../theme';
import type { UpdaterControl } from './useUpdater';

export const PRODUCT_URL = 'https://brindle.app';

declare const __BRINDLE_VERSION__: string;
export const PAGE_VERSION: string = typeof __BRINDLE_VERSION__ === 'string' ? __BRINDLE_VERSION__ : '0.0.0';

interface TopBarProps {
  sessionActive: boolean;
  theme: Theme;
  onTheme: (theme: Theme) => void;
  onOpenProduct: () => void;
  updater: UpdaterControl;
}

function percent(downloaded: number, total: number | null): string {
  if (!total) return '';
  return ` ${Math.min(100, Math.floor((downloaded / total) * 100))}%`;
}

function updateLabel(updater: UpdaterControl): string {
  switch (updater.phase) {
    case 'checking':
      return 'Checking…';
    case 'current':
      return 'Up to date';
    case 'available':
      return updater.info ? `Install ${updater.info.version}` : 'Install update';
    case 'installing': {
      const progress = updater.progress;
      if (progress?.phase === 'install' || progress?.phase === 'done') return 'Installing…';
      return `Downloading${progress ? percent(progress.downloaded, progress.total) : '…'}`;
    }
    case 'restarting':
      return 'Restarting…';
    case 'installed':
      return 'Restart to update';
    case 'unavailable':
      return 'Update channel not available';
    default:
      return 'Check for updates';
  }
}

function UpdateButton({ updater }: { updater: UpdaterControl }) {
  const { phase } = updater;
  const working = phase === 'checking' || phase === 'installing' || phase === 'restarting';
  const unavailable = phase === 'unavailable' || phase === 'installed';
  const onClick = () => {
    if (phase === 'available') void updater.install();
    else updater.check();
  };
  const title =
    phase === 'available' && updater.info
      ? `Brindle ${updater.info.version} is available (you have ${updater.info.currentVersion || PAGE_VERSION}).`
      : phase === 'unavailable'
        ? 'This build of Brindle has no update channel.'
        : undefined;
  return (
    <button
      type="button"
      class={`update-check-button${phase === 'available' ? ' available' : ''}${unavailable ? ' unavailable' : ''}`}
      disabled={working || unavailable}
      aria-busy={working ? 'true' : undefined}
      title={title}
      onClick={onClick}
    >
      <RefreshIcon class="button-icon" />
      <span aria-live="polite">{updateLabel(updater)}</span>
    </button>
  );
}

export function TopBar({ sessionActive, theme, onTheme, onOpenProduct, updater }: TopBarProps) {
  const next: Theme = theme === 'dark' ? 'light' : 'dark';
  return (
    <header class="topbar">
      <div class="topbar-brand">
        <span class="eyebrow">Clipboard history</span>
        <a
          class="product-link"
          href={PRODUCT_URL}
          onClick={(event) => {
            event.preventDefault();
            onOpenProduct();
          }}
          onKeyDown={(event) => {
            // Links answer Return by themselves; Space should work too, as on every other control here.
            if (event.key === ' ') {
              event.preventDefault();
              onOpenProduct();
            }
          }}
        >
          <span class="product-link-icon">
            <ClipboardIcon />
          </span>
          Brindle
        </a>
        <span class="version-label">Version {PAGE_VERSION}</span>
      </div>
      <div class="topbar-actions">
        <span class={`session-pill${sessionActive ? ' active' : ''}`} role="status">
          {sessionActive ? 'Cycling' : 'Idle'}
        </span>
        <button
          type="button"
          class="theme-toggle-button"
          aria-label={`Use the ${next} theme`}
          title={`Use the ${next} theme`}
          onClick={() => onTheme(next)}
        >
          {theme === 'dark' ? <SunIcon /> : <MoonIcon />}
        </button>
        <UpdateButton updater={updater} />
      </div>
      {updater.error && <p class="topbar-error-line">{updater.error}</p>}
    </header>
  );
}
