import { useCallback, useEffect, useRef } from 'preact/hooks';

/** A check that is true until the component is taken down: answers that arrive after it are dropped. */
export function useMounted(): () => boolean {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => mounted.current, []);
}
