// A screen that fails to load: the cause on the console, and on the error
// screen as its technical detail (the player's text there is French).
import type { HandleClientError } from '@sveltejs/kit';

export const handleError: HandleClientError = ({ error, status, message }) => {
  console.error('[Quillet] Écran non chargé:', status, message, error);
  const detail = error instanceof Error ? `${error.name}: ${error.message}` : message;
  return { message: detail };
};
