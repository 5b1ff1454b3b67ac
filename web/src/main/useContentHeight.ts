// The main window's height follows the page: whenever the content's height changes, the native side is
// asked to fit the window to it (it clamps to the window's own limits).
import type { RefObject } from 'preact';
import { useEffect } from 'preact/hooks';
import type { Bridge } from '../bridge';

export function useContentHeight(ref: RefObject<HTMLElement | null>, bridge: Bridge): void {
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    let sent = 0;
    let frame = 0;
    const send = () => {
      frame = 0;
      const height = Math.ceil(element.getBoundingClientRect().height);
      if (height <= 0 || height === sent) return;
      sent = height;
      bridge.invoke('resize_main_window_to_content', { height }).catch((failure: unknown) => {
        sent = 0; // Try again with the next change.
        console.warn('Brindle page: resizing the window failed', failure);
      });
    };
    const observer = new ResizeObserver(() => {
      // Several changes within one frame make one request.
      if (frame === 0) frame = window.requestAnimationFrame(send);
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
      if (frame !== 0) window.cancelAnimationFrame(frame);
    };
  }, [ref, bridge]);
}
