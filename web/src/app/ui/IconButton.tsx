// A button that shows only an icon: its label names it for screen readers and, unless a tooltip
// around it shows the label, as its title.
import type { ComponentPropsWithRef, ReactNode } from "react";

export interface IconButtonProps extends Omit<ComponentPropsWithRef<"button">, "aria-label" | "title" | "type"> {
  label: string;
  /** The hover text: the label by default, another text, or null for none (a Tooltip shows it). */
  title?: string | null;
  /** The smaller size of the buttons inside list rows. */
  small?: boolean;
  children: ReactNode;
}

export function IconButton({ label, title = label, small = false, className, children, ...button }: IconButtonProps) {
  const classes = ["dv-icon-btn", small && "dv-icon-btn--small", className].filter(Boolean).join(" ");
  return (
    <button type="button" className={classes} aria-label={label} title={title ?? undefined} {...button}>
      {children}
    </button>
  );
}
