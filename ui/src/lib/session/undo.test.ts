import { describe, expect, it } from 'vitest';
import { deepCopy, restoreInto } from './undo';

describe('copy and restore', () => {
  it('restores in place: the objects keep their identity, maps and lists their content', () => {
    class Counter {
      n = 1;
      list = [1, 2];
    }
    const live = { c: new Counter(), m: new Map([['a', { x: 1 }]]), gone: 1 as number | undefined };
    const saved = deepCopy(live);
    delete (saved as Record<string, unknown>).gone;
    const c = live.c;
    const m = live.m;
    live.c.n = 5;
    live.c.list.push(3);
    live.m.get('a')!.x = 9;
    live.m.set('b', { x: 2 });
    restoreInto(live as unknown as Record<string, unknown>, saved as Record<string, unknown>);
    expect(live.c).toBe(c);
    expect(live.m).toBe(m);
    expect(live.c).toBeInstanceOf(Counter);
    expect(live.c).toEqual({ n: 1, list: [1, 2] });
    expect([...live.m]).toEqual([['a', { x: 1 }]]);
    expect('gone' in live).toBe(false);
  });
});
