// A button that shows only an icon: its label names it for screen readers and, unless a tooltip
// around it shows the label, in the house hover label.
import type { ReactNode } from "react";
import { TooltipButton, type TooltipButtonProps } from "./TooltipButton";

export interface IconButtonProps extends Omit<TooltipButtonProps, "aria-label" | "tip"> {
  label: string;
  /** The hover text: the label by default, another text, or null for none (a Tooltip around it shows it). */
  title?: string | null;
  /** The smaller size of the buttons inside list rows. */
  small?: boolean;
  children: ReactNode;
}

export function IconButton({ label, title = label, small = false, className, children, ...button }: IconButtonProps) {
  const classes = ["dv-icon-btn", small && "dv-icon-btn--small", className].filter(Boolean).join(" ");
  return (
    <TooltipButton className={classes} aria-label={label} tip={title} {...button}>
      {children}
    </TooltipButton>
  );
}
