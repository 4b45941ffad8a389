/** How a key moves the focus in a menu. */
export type MenuMove = "next" | "previous" | "first" | "last";

const MOVES: Record<string, MenuMove> = { ArrowDown: "next", ArrowUp: "previous", Home: "first", End: "last" };

/** The move a key makes in a menu, if any. */
export function menuMove(key: string): MenuMove | null {
  return MOVES[key] ?? null;
}

/**
 * The id the focus moves to from `current` (null: nothing focused yet): the next and previous wrap
 * around; null when every item is disabled.
 */
export function movedTo(
  ids: readonly string[],
  disabled: ReadonlySet<string>,
  current: string | null,
  move: MenuMove,
): string | null {
  const free = ids.filter((id) => !disabled.has(id));
  if (free.length === 0) return null;
  if (move === "first") return free[0];
  if (move === "last") return free[free.length - 1];
  const at = current === null ? -1 : ids.indexOf(current);
  if (at < 0) return move === "next" ? free[0] : free[free.length - 1];
  const step = move === "next" ? 1 : -1;
  for (let i = 1; i <= ids.length; i++) {
    const id = ids[(((at + step * i) % ids.length) + ids.length) % ids.length];
    if (!disabled.has(id)) return id;
  }
  return null;
}
