// A component loaded with its first use, like React's lazy, that can also be
// loaded ahead and then renders at once. React's lazy suspends on its first
// render even when its module is already here, and a boundary that showed its
// fallback holds the content back for up to 300 ms before revealing it.
import { createElement, lazy, type ComponentProps, type ComponentType, type ReactElement } from "react";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function preloadable<T extends ComponentType<any>>(load: () => Promise<{ default: T }>) {
  let loaded: T | null = null;
  let pending: Promise<{ default: T }> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (module) => ((loaded = module.default), module),
      (error: unknown) => {
        // A failed load may be tried again (the next use asks anew).
        pending = null;
        throw error;
      },
    ));
  const Lazy = lazy(preload);
  // React 19 passes a ref as a prop, so it reaches the loaded component.
  const Component = (props: ComponentProps<T>): ReactElement => createElement(loaded ?? Lazy, props);
  // Whether the module is in: its component then renders without suspending.
  const isLoaded = () => loaded !== null;
  return { Component, preload, loaded: isLoaded };
}
