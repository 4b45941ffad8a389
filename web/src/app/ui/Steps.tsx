// A numbered list of steps: each step's number in a badge, then its icon (if any), then its text, side by
// side so that neither covers the other. The list itself carries the order for assistive technology.
import type { ReactNode } from "react";

export interface Step {
  icon?: ReactNode;
  text: ReactNode;
}

export function Steps({ steps }: { steps: Step[] }) {
  return (
    <ol className="dv-steps">
      {steps.map((step, i) => (
        <li key={i}>
          <span className="dv-steps__number" aria-hidden="true">
            {i + 1}
          </span>
          {step.icon}
          <span className="dv-steps__text">{step.text}</span>
        </li>
      ))}
    </ol>
  );
}
