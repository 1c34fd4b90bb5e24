// Wheel helpers the session needs on top of the shared wheel module.
import { WHEEL_ORDER, numberColor, type NumberColor } from '../wheel';

export {
  WHEEL_ORDER,
  RED_NUMBERS,
  isSpinNumber,
  wheelPosition,
  signedWheelDistance,
  wheelDistance
} from '../wheel';

export type PocketColour = NumberColor;
export const pocketColour = numberColor;

/** The number at any signed position, wrapped onto the wheel (−1 → 26, 37 → 0). */
export function numberAt(position: number): number {
  return WHEEL_ORDER[((position % 37) + 37) % 37];
}
