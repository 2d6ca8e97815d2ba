import { useCallback, useEffect, useState } from 'preact/hooks';
import { parse_route } from '../routes';

export type Navigate = (id: string | null) => void;

/** The route of the address's hash, and the operation that changes it. */
export function useHashRoute(): [string | null, Navigate] {
  const [route, setRoute] = useState<string | null>(() => parse_route(window.location.hash));

  useEffect(() => {
    const on_change = () => setRoute(parse_route(window.location.hash));
    window.addEventListener('hashchange', on_change);
    return () => window.removeEventListener('hashchange', on_change);
  }, []);

  const navigate = useCallback<Navigate>((id) => {
    if (id === null) {
      // no history entry and no hashchange event for going back to no route
      const { pathname, search } = window.location;
      window.history.replaceState(window.history.state, '', pathname + search);
      setRoute(null);
    } else {
      window.location.hash = '/' + id;
    }
  }, []);

  return [route, navigate];
}
