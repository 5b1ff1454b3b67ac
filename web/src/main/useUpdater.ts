// The update check through the shell's self-update plug-in: check, report the result to the native side
// (the tray shows it), then download and install with progress, and restart into the new version.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorCode, errorText, type Bridge } from '../bridge';
import {
  UPDATE_PROGRESS_EVENT,
  toUpdateInfo,
  toUpdateProgress,
  type UpdateInfo,
  type UpdateProgress,
} from '../contract';

export type UpdatePhase =
  | 'idle'
  | 'checking'
  | 'current'
  | 'available'
  | 'installing'
  | 'restarting'
  | 'installed'
  | 'unavailable';

export interface UpdaterControl {
  phase: UpdatePhase;
  info: UpdateInfo | null;
  progress: UpdateProgress | null;
  error: string | null;
  check: () => void;
  install: () => Promise<void>;
}

// A build without the self-update plug-in, or a page not allowed to use it, has no updates to offer; the
// plug-in's own failures (no network, a bad manifest) are shown as they are.
function isUnavailable(failure: unknown): boolean {
  const code = errorCode(failure);
  return code === 'unavailable' || code === 'refused' || code === 'unknown_command';
}

const CURRENT_NOTICE_MS = 4000;

export function useUpdater(bridge: Bridge, onSnapshot: (value: unknown) => void): UpdaterControl {
  const [phase, setPhase] = useState<UpdatePhase>('idle');
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const noticeTimer = useRef<number | undefined>(undefined);

  useEffect(() => {
    const stop = bridge.listen(UPDATE_PROGRESS_EVENT, (payload) => {
      const next = toUpdateProgress(payload);
      if (next) setProgress(next);
    });
    return () => {
      stop();
      window.clearTimeout(noticeTimer.current);
    };
  }, [bridge]);

  const report = (available: boolean) => {
    bridge
      .invoke('set_update_available', { available })
      .then(onSnapshot)
      .catch((failure: unknown) => setError(errorText(failure)));
  };

  const check = () => {
    if (phase === 'checking' || phase === 'installing' || phase === 'restarting') return;
    window.clearTimeout(noticeTimer.current);
    setPhase('checking');
    setError(null);
    bridge
      .invoke('plugin:updater|check', {})
      .then((value) => {
        const found = toUpdateInfo(value);
        setInfo(found);
        report(found !== null);
        if (found) {
          setPhase('available');
        } else {
          setPhase('current');
          noticeTimer.current = window.setTimeout(() => setPhase('idle'), CURRENT_NOTICE_MS);
        }
      })
      .catch((failure: unknown) => {
        if (isUnavailable(failure)) {
          setPhase('unavailable');
        } else {
          setPhase('idle');
          setError(`Brindle could not check for updates: ${errorText(failure)}`);
        }
      });
  };

  const install = async () => {
    if (phase !== 'available') return;
    setPhase('installing');
    setProgress(null);
    setError(null);
    try {
      await bridge.invoke('plugin:updater|download_and_install', {});
    } catch (failure) {
      setPhase('available');
      setError(`Brindle could not install the update: ${errorText(failure)}`);
      return;
    }
    setPhase('restarting');
    try {
      await bridge.invoke('plugin:process|restart', {});
    } catch (failure) {
      setPhase('installed');
      setError(`The update is installed, but Brindle could not restart: ${errorText(failure)}. Quit Brindle and start it again.`);
    }
  };

  return { phase, info, progress, error, check, install };
}
