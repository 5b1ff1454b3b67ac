// Small texts for the history list.

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
}

export function formatAge(copiedAt: number, now: number): string {
  const seconds = Math.max(0, Math.floor((now - copiedAt) / 1000));
  if (seconds < 45) return 'just now';
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours} h ago`;
  const days = Math.round(hours / 24);
  return days === 1 ? 'yesterday' : `${days} days ago`;
}

export function clipKindLabel(kind: 'text' | 'image', mimeType: string | null): string {
  if (kind === 'text') return 'Text';
  if (mimeType === 'image/tiff') return 'TIFF image';
  if (mimeType === 'image/png') return 'PNG image';
  return 'Image';
}
