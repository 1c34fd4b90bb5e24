// A minimal value store with the Svelte store contract (subscribe runs at once
// and after every set), kept free of Svelte so the logic runs anywhere.

export interface ValueStore<T> {
  get(): T;
  set(value: T): void;
  subscribe(run: (value: T) => void): () => void;
}

export function valueStore<T>(initial: T): ValueStore<T> {
  let value = initial;
  const subscribers = new Set<(value: T) => void>();
  return {
    get: () => value,
    set(next) {
      value = next;
      for (const run of [...subscribers]) run(value);
    },
    subscribe(run) {
      subscribers.add(run);
      run(value);
      return () => void subscribers.delete(run);
    }
  };
}
