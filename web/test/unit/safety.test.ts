import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { safeImageUrl, toOverlayPayload, toSnapshot } from '../../src/contract';

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sources(path) : [path];
  });
}

const SRC = join(__dirname, '../../src');

describe('page safety', () => {
  it('never writes markup from strings', () => {
    const offenders = sources(SRC).filter((file) =>
      /innerHTML|outerHTML|dangerouslySetInnerHTML|insertAdjacentHTML|document\.write|eval\(|new Function/.test(
        readFileSync(file, 'utf8'),
      ),
    );
    expect(offenders).toEqual([]);
  });

  it('puts into an image only what the PNG/TIFF data URL check let through', () => {
    const unchecked = sources(SRC)
      .filter((file) => file.endsWith('.tsx'))
      .flatMap((file) => [...readFileSync(file, 'utf8').matchAll(/<img[^>]*src=\{([^}]*)\}/g)].map((m) => `${file}: ${m[1]}`))
      .filter((use) => !use.endsWith(': url'));
    expect(unchecked).toEqual([]);
  });

  it.each([
    ['data:image/png;base64,iVBORw0KGgo=', true],
    ['data:image/tiff;base64,SUkqAA==', true],
    ['data:image/jpeg;base64,/9j/4AAQ', false],
    ['data:image/svg+xml;base64,PHN2Zz4=', false],
    ['data:image/png;base64,iVBOR" onerror="x', false],
    ['data:text/html;base64,PHNjcmlwdD4=', false],
    ['https://example.invalid/a.png', false],
    ['javascript:alert(1)', false],
    ['DATA:image/png;base64,iVBORw0KGgo=', false],
  ])('image URL %s is allowed: %s', (url, allowed) => {
    expect(safeImageUrl(url)).toBe(allowed ? url : null);
  });

  it('drops records that are not what the native side sends', () => {
    expect(toSnapshot(null)).toBeNull();
    expect(toSnapshot({ history: {}, lastStatus: '' })).toBeNull();
    const snapshot = toSnapshot({
      history: [{ id: 'clip-1', kind: 'text', text: 'a', preview: 'a' }, { id: 7, kind: 'text' }, { id: 'clip-2', kind: 'movie' }],
      lastStatus: 'ok',
      currentIndex: -1,
    });
    expect(snapshot?.history.map((entry) => entry.id)).toEqual(['clip-1']);
    expect(snapshot?.currentIndex).toBeNull();
    expect(toOverlayPayload({ sequence: '3', items: [] })).toBeNull();
  });
});
