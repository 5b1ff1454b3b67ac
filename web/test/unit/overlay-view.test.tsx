import { act, fireEvent, render, screen } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App, viewFor } from '../../src/App';
import { clip, imageClip, overlayItem, overlayPayload } from '../fixtures/snapshots.mjs';
import { fakeBridge } from './fake-bridge';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

async function show(payload: unknown) {
  const bridge = fakeBridge();
  const view = render(<App bridge={bridge} view="overlay" />);
  await act(async () => bridge.emit('brindle://cycle-overlay', payload));
  return { bridge, view, rows: () => [...view.container.querySelectorAll('.cycle-overlay-item')] };
}

describe('overlay view', () => {
  it('is chosen by overlay=1 only', () => {
    expect(viewFor('?overlay=1')).toBe('overlay');
    expect(viewFor('?overlay=0')).toBe('main');
    expect(viewFor('')).toBe('main');
  });

  it('shows the rows with their history ordinals and the first one active', async () => {
    const items = [
      overlayItem(clip('clip-5', { preview: 'fifth' }), 5),
      overlayItem(imageClip('clip-1', PNG), 1),
      overlayItem(imageClip('clip-2', 'data:image/svg+xml;base64,PHN2Zz4='), 2),
    ];
    const { rows } = await show(overlayPayload(items, { total: 5 }));
    expect(rows().map((row) => row.querySelector('.cycle-overlay-count')?.textContent)).toEqual(['5', '1', '2']);
    expect(rows().map((row) => row.classList.contains('active'))).toEqual([true, false, false]);
    expect(rows()[0].querySelector('.cycle-overlay-preview')?.textContent).toBe('fifth');
    expect(rows()[1].querySelector('.cycle-overlay-thumb.image img')?.getAttribute('src')).toBe(PNG);
    // Only PNG and TIFF data URLs become images.
    expect(rows()[2].querySelector('img')).toBeNull();
    expect(screen.getByRole('list', { name: 'Clipboard history, 5 clips' })).toBeTruthy();
  });

  it('marks no row when the rows only show where the next step starts', async () => {
    const { rows } = await show(
      overlayPayload([overlayItem(clip('clip-2'), 2), overlayItem(clip('clip-1'), 3)], { hasSelection: false }),
    );
    expect(rows().map((row) => row.classList.contains('active'))).toEqual([false, false]);
  });

  it('keeps the newest showing when an older one arrives late, and ignores malformed payloads', async () => {
    const { bridge, rows } = await show(overlayPayload([overlayItem(clip('clip-9', { preview: 'new' }), 1)], { sequence: 12 }));
    await act(async () =>
      bridge.emit('brindle://cycle-overlay', overlayPayload([overlayItem(clip('clip-3', { preview: 'old' }), 1)], { sequence: 11 })),
    );
    await act(async () => bridge.emit('brindle://cycle-overlay', { items: 'none' }));
    expect(rows().map((row) => row.textContent)).toEqual([expect.stringContaining('new')]);
  });

  it('removes a clip with its delete button', async () => {
    const { bridge } = await show(overlayPayload([overlayItem(clip('clip-4'), 1), overlayItem(clip('clip-3'), 2)]));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Remove clip 2 from the history' }));
    });
    expect(bridge.calls).toEqual([{ cmd: 'remove_history_item', args: { id: 'clip-3' } }]);
  });

  it('renders nothing before the first payload', () => {
    const { container } = render(<App bridge={fakeBridge()} view="overlay" />);
    expect(container.querySelector('.cycle-overlay-card')).toBeNull();
  });
});
