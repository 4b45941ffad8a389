// Dialogs whose code loads the first time they open, so the first screen does not carry them.
import { Suspense, lazy, useState, type ComponentType } from "react";

/**
 * A stand-in for a dialog component `{ open, … }` that renders nothing until `open` is first true,
 * then loads and renders the dialog itself and keeps it mounted, so its closing motion still plays.
 */
export function lazyDialog<P extends { open: boolean }>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const Dialog = lazy(() => load().then((component) => ({ default: component })));
  return function LazyDialog(props: P) {
    const [opened, setOpened] = useState(props.open);
    if (props.open && !opened) setOpened(true);
    if (!opened) return null;
    return (
      <Suspense fallback={null}>
        <Dialog {...props} />
      </Suspense>
    );
  };
}
