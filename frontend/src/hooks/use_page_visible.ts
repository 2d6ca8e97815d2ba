import { useEffect, useState } from 'preact/hooks';

/** False while the window is minimised or hidden to the tray: the engine then marks the page hidden. */
export const page_visible = () => document.visibilityState !== 'hidden';

/**
 * Whether the page is on screen. Polls that only refresh what the window shows rest while it is
 * not, and refresh at once when it is shown again.
 */
export function usePageVisible(): boolean {
  const [visible, setVisible] = useState(page_visible);
  useEffect(() => {
    const update = () => setVisible(page_visible());
    document.addEventListener('visibilitychange', update);
    update();
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return visible;
}
