import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, openEnvelope, withTimeout } from './invoke';

describe('openEnvelope', () => {
  it.each([
    ['{"ok":63}', { ok: true, value: 63 }],
    ['{"ok":null}', { ok: true, value: null }],
    [{ ok: [1, 2] }, { ok: true, value: [1, 2] }],
    ['{"error":"command nope not found"}', { ok: false, error: 'command nope not found' }],
    ['{"error":{"code":3}}', { ok: false, error: '{"code":3}' }],
    ['[1,2]', { ok: false, error: 'réponse inattendue du pont natif' }],
    ['null', { ok: false, error: 'réponse inattendue du pont natif' }]
  ])('%j', (reply, expected) => {
    expect(openEnvelope(reply)).toEqual(expected);
  });

  it('reports unreadable text instead of throwing', () => {
    const opened = openEnvelope('<html>oops');
    expect(opened.ok).toBe(false);
  });
});

describe('invoke transports', () => {
  const g = globalThis as Record<string, unknown>;
  afterEach(() => {
    delete g.window;
    vi.unstubAllGlobals();
  });

  it('uses the native message handler when present', async () => {
    const postMessage = vi.fn(async () => '{"ok":63}');
    g.window = { webkit: { messageHandlers: { quillet: { postMessage } } } };
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    await expect(invoke('get_bias_spins_needed', { currentSpins: 37 })).resolves.toBe(63);
    expect(postMessage).toHaveBeenCalledWith({
      cmd: 'get_bias_spins_needed',
      args: { currentSpins: 37 }
    });
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('rejects with the plain error text from either transport', async () => {
    g.window = {
      webkit: { messageHandlers: { quillet: { postMessage: async () => '{"error":"boom"}' } } }
    };
    await expect(invoke('set_always_on_top', { value: true })).rejects.toBe('boom');

    g.window = {
      webkit: {
        messageHandlers: { quillet: { postMessage: async () => Promise.reject(new Error('gone')) } }
      }
    };
    await expect(invoke('set_always_on_top', { value: true })).rejects.toBe('gone');
  });

  it('falls back to POST /__invoke', async () => {
    g.window = {};
    const fetchSpy = vi.fn(
      async () => new Response('{"error":"command x not found"}', { status: 200 })
    );
    vi.stubGlobal('fetch', fetchSpy);
    await expect(invoke('calculate_all_stats', { history: [1] })).rejects.toBe(
      'command x not found'
    );
    const [url, init] = fetchSpy.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/__invoke');
    expect(init.method).toBe('POST');
    expect(JSON.parse(init.body as string)).toEqual({
      cmd: 'calculate_all_stats',
      args: { history: [1] }
    });

    // The development server's token comes from the address, then from the session.
    const session = new Map<string, string>();
    const sessionStorage = {
      getItem: (k: string) => session.get(k) ?? null,
      setItem: (k: string, v: string) => void session.set(k, v)
    };
    g.window = { location: { search: '?token=abc123' }, sessionStorage };
    await expect(invoke('calculate_all_stats', { history: [1] })).rejects.toBe(
      'command x not found'
    );
    g.window = { location: { search: '' }, sessionStorage };
    await expect(invoke('calculate_all_stats', { history: [1] })).rejects.toBe(
      'command x not found'
    );
    for (const call of fetchSpy.mock.calls.slice(1) as unknown as [string, RequestInit][]) {
      expect((call[1].headers as Record<string, string>)['X-Quillet-Token']).toBe('abc123');
    }
    expect(
      (fetchSpy.mock.calls[0] as unknown as [string, RequestInit])[1].headers as Record<
        string,
        string
      >
    ).not.toHaveProperty('X-Quillet-Token');

    vi.stubGlobal('fetch', async () => new Response('bad gateway', { status: 502 }));
    await expect(invoke('calculate_all_stats', { history: [] })).rejects.toBe(
      'HTTP 502: bad gateway'
    );
  });
});

describe('invoke timeout', () => {
  afterEach(() => {
    delete (globalThis as Record<string, unknown>).window;
    vi.useRealTimers();
  });

  it('rejects with the command in the text when the native side never answers', async () => {
    vi.useFakeTimers();
    const never = new Promise<string>(() => {});
    (globalThis as Record<string, unknown>).window = {
      webkit: { messageHandlers: { quillet: { postMessage: () => never } } }
    };
    const call = invoke('get_distance_heatmap', { history: [1, 2] }, { timeoutMs: 3000 });
    const seen = call.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(3000);
    await expect(seen).resolves.toBe('délai dépassé (3000 ms) pour get_distance_heatmap');
  });

  it('settles with the call when it answers in time; a late reply after the deadline is dropped', async () => {
    vi.useFakeTimers();
    await expect(withTimeout(Promise.resolve(7), 100, 'x')).resolves.toBe(7);
    await expect(withTimeout(Promise.reject('boom'), 100, 'x')).rejects.toBe('boom');
    let answer: (v: number) => void = () => {};
    const late = withTimeout(new Promise<number>((r) => (answer = r)), 100, 'slow');
    const seen = late.then(
      (v) => ({ value: v }),
      (e: unknown) => ({ error: e })
    );
    await vi.advanceTimersByTimeAsync(100);
    answer(5);
    await expect(seen).resolves.toEqual({ error: 'délai dépassé (100 ms) pour slow' });
  });
});
