export { toCents, fromCents, formatMoney, formatSignedMoney, formatChip } from './money';
