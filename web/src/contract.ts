// What the native side sends and accepts: event names, command names and the records the events carry.
// Incoming records are checked before use, so a malformed event is dropped instead of breaking a view.

export const SNAPSHOT_EVENT = 'brindle://snapshot';
export const CYCLE_OVERLAY_EVENT = 'brindle://cycle-overlay';
export const MAIN_WINDOW_SHOWN_EVENT = 'brindle://main-window-shown';
export const UPDATE_PROGRESS_EVENT = 'brindle://update-progress';

// Why a command failed, as the shell says it beside the text it shows (src/shell/command_error.hpp). The
// page decides on these, never on the words of an error text.
export const ERROR_CODES = [
  'failed',
  'invalid_call',
  'invalid_arguments',
  'unknown_command',
  'refused',
  'unavailable',
  'invalid_shortcut',
] as const;
export type ErrorCode = (typeof ERROR_CODES)[number];

// A code this page does not know (from a newer shell, say) counts as a plain failure.
export function toErrorCode(value: unknown): ErrorCode {
  return (ERROR_CODES as readonly unknown[]).includes(value) ? (value as ErrorCode) : 'failed';
}

export type ClipKind = 'text' | 'image';

export interface ClipEntry {
  id: string;
  kind: ClipKind;
  text: string | null;
  preview: string;
  copiedAt: number;
  size: number;
  mimeType: string | null;
  imagePreviewDataUrl: string | null;
}

export interface Snapshot {
  history: ClipEntry[];
  currentIndex: number | null;
  sessionActive: boolean;
  shortcutLabels: string[];
  lastStatus: string;
  lastError: string | null;
  accessibilityTrusted: boolean;
  replaceWindowMs: number;
  historyLimit: number;
  watched: boolean;
  inputMonitoringTrusted: boolean;
  keyboardWatcherReady: boolean;
  keyboardWatcherError: string | null;
  enhancedCycleEnabled: boolean;
  updateAvailable: boolean;
  imageHistoryEnabled: boolean;
  confirmPasteEnabled: boolean;
}

export interface OverlayItem {
  id: string;
  kind: ClipKind;
  preview: string;
  ordinal: number;
  imagePreviewDataUrl: string | null;
}

export interface CycleOverlayPayload {
  sequence: number;
  items: OverlayItem[];
  hasSelection: boolean;
  total: number;
}

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

export interface UpdateProgress {
  phase: 'download' | 'install' | 'done';
  downloaded: number;
  total: number | null;
}

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
function text(value: unknown, fallback = ''): string {
  return typeof value === 'string' ? value : fallback;
}
function optionalText(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}
function count(value: unknown, fallback = 0): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : fallback;
}
function optionalIndex(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : null;
}
function flag(value: unknown): boolean {
  return value === true;
}
function kind(value: unknown): ClipKind | null {
  return value === 'text' || value === 'image' ? value : null;
}

function toClipEntry(value: unknown): ClipEntry | null {
  if (!isObject(value) || typeof value.id !== 'string') return null;
  const clipKind = kind(value.kind);
  if (!clipKind) return null;
  return {
    id: value.id,
    kind: clipKind,
    text: optionalText(value.text),
    preview: text(value.preview),
    copiedAt: count(value.copiedAt),
    size: count(value.size),
    mimeType: optionalText(value.mimeType),
    imagePreviewDataUrl: optionalText(value.imagePreviewDataUrl),
  };
}

// A snapshot as the page uses it, or null when the value is not a snapshot at all.
export function toSnapshot(value: unknown): Snapshot | null {
  if (!isObject(value) || !Array.isArray(value.history) || typeof value.lastStatus !== 'string') return null;
  return {
    history: value.history.map(toClipEntry).filter((entry): entry is ClipEntry => entry !== null),
    currentIndex: optionalIndex(value.currentIndex),
    sessionActive: flag(value.sessionActive),
    shortcutLabels: Array.isArray(value.shortcutLabels)
      ? value.shortcutLabels.filter((label): label is string => typeof label === 'string')
      : [],
    lastStatus: value.lastStatus,
    lastError: optionalText(value.lastError),
    accessibilityTrusted: flag(value.accessibilityTrusted),
    replaceWindowMs: count(value.replaceWindowMs),
    historyLimit: count(value.historyLimit, 20),
    watched: flag(value.watched),
    inputMonitoringTrusted: flag(value.inputMonitoringTrusted),
    keyboardWatcherReady: flag(value.keyboardWatcherReady),
    keyboardWatcherError: optionalText(value.keyboardWatcherError),
    enhancedCycleEnabled: flag(value.enhancedCycleEnabled),
    updateAvailable: flag(value.updateAvailable),
    imageHistoryEnabled: flag(value.imageHistoryEnabled),
    confirmPasteEnabled: flag(value.confirmPasteEnabled),
  };
}

function toOverlayItem(value: unknown): OverlayItem | null {
  if (!isObject(value) || typeof value.id !== 'string') return null;
  const itemKind = kind(value.kind);
  if (!itemKind) return null;
  return {
    id: value.id,
    kind: itemKind,
    preview: text(value.preview),
    ordinal: count(value.ordinal),
    imagePreviewDataUrl: optionalText(value.imagePreviewDataUrl),
  };
}

export function toOverlayPayload(value: unknown): CycleOverlayPayload | null {
  if (!isObject(value) || !Array.isArray(value.items) || typeof value.sequence !== 'number') return null;
  return {
    sequence: value.sequence,
    items: value.items.map(toOverlayItem).filter((item): item is OverlayItem => item !== null),
    hasSelection: flag(value.hasSelection),
    total: count(value.total),
  };
}

export function toUpdateInfo(value: unknown): UpdateInfo | null {
  if (!isObject(value) || typeof value.version !== 'string') return null;
  return {
    version: value.version,
    currentVersion: text(value.currentVersion),
    date: optionalText(value.date),
    body: optionalText(value.body),
  };
}

export function toUpdateProgress(value: unknown): UpdateProgress | null {
  if (!isObject(value)) return null;
  const phase = value.phase;
  if (phase !== 'download' && phase !== 'install' && phase !== 'done') return null;
  const total = value.total;
  return {
    phase,
    downloaded: count(value.downloaded),
    total: typeof total === 'number' && Number.isFinite(total) && total > 0 ? total : null,
  };
}

// Clip images reach the page as data URLs built by the native side; only PNG and TIFF data URLs are ever
// put into an <img>, so a clip can never make the page load anything from elsewhere.
const IMAGE_DATA_URL = /^data:image\/(?:png|tiff);base64,[A-Za-z0-9+/]*={0,2}$/;

export function safeImageUrl(url: string | null): string | null {
  return url !== null && IMAGE_DATA_URL.test(url) ? url : null;
}
