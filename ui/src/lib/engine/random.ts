// Random variates drawn from an injected uniform source, so a fixed source gives
// fixed draws. Every draw consumes uniforms in the order written here.

/** Uniform number in [0, 1). */
export type RandomSource = () => number;

const MAX_ROUNDS = 10_000;

/** One standard normal variate by Box–Muller: √(−2 ln U1) · cos(2π U2), two uniforms per call. */
export function standardNormal(random: RandomSource): number {
  const u1 = random();
  const u2 = random();
  return Math.sqrt(-2 * Math.log(u1)) * Math.cos(2 * Math.PI * u2);
}

/**
 * Gamma(shape, 1) variate by Marsaglia–Tsang. A shape below 1 is drawn as
 * Gamma(shape + 1) · U^(1/shape), the Gamma draw first. A zero uniform gives an
 * infinite normal, which the acceptance test rejects, so the loop draws again.
 */
export function gammaVariate(shape: number, random: RandomSource): number {
  if (!(shape > 0)) return 0;
  if (shape < 1) {
    const g = gammaVariate(shape + 1, random);
    return g * Math.pow(random(), 1 / shape);
  }
  const d = shape - 1 / 3;
  const c = 1 / Math.sqrt(9 * d);
  // A real uniform source accepts within a few rounds; the bound only keeps a
  // broken source (constant 0, NaN) from hanging the page.
  for (let round = 0; round < MAX_ROUNDS; round++) {
    let z: number;
    let t: number;
    do {
      z = standardNormal(random);
      t = 1 + c * z;
    } while (!(t > 0));
    t = t * t * t;
    const u = random();
    if (u < 1 - 0.0331 * z * z * z * z) return d * t;
    if (Math.log(u) < 0.5 * z * z + d * (1 - t + Math.log(t))) return d * t;
  }
  return shape;
}

/** Beta(a, b) variate as X / (X + Y), X ~ Gamma(a) drawn before Y ~ Gamma(b). */
export function betaVariate(a: number, b: number, random: RandomSource): number {
  const x = gammaVariate(a, random);
  const y = gammaVariate(b, random);
  const sum = x + y;
  return sum > 0 ? x / sum : 0;
}
