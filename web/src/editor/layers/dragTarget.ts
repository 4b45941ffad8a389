/**
 * The index a dragged row would land on: the place of the first other row whose middle lies below
 * the pointer (counted with the dragged row taken out), else the last index; never above 1.
 */
export function dragTargetIndex(pointerY: number, rowMiddles: readonly number[], source: number): number {
  const others = rowMiddles.map((mid, index) => ({ mid, index })).filter((r) => r.index !== source);
  const place = others.findIndex((r) => r.mid > pointerY);
  const target = place < 0 ? rowMiddles.length - 1 : place;
  return Math.max(1, target);
}
