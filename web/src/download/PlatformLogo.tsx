// Small platform marks for the download buttons, drawn as plain shapes.
import type { PlatformLogo as Logo } from "./downloadPlatform";

export function PlatformLogo({ logo, size = 18 }: { logo: Logo; size?: number }) {
  const common = {
    width: size,
    height: size,
    viewBox: "0 0 24 24",
    fill: "currentColor",
    "aria-hidden": true,
  } as const;
  if (logo === "windows")
    return (
      <svg {...common}>
        <rect x="3" y="3" width="8.5" height="8.5" rx="0.6" />
        <rect x="12.5" y="3" width="8.5" height="8.5" rx="0.6" />
        <rect x="3" y="12.5" width="8.5" height="8.5" rx="0.6" />
        <rect x="12.5" y="12.5" width="8.5" height="8.5" rx="0.6" />
      </svg>
    );
  if (logo === "apple")
    return (
      <svg {...common}>
        <path d="M12 7.2c-1.6-1-3.2-1.3-4.6-.8C5.2 7.2 4 9.4 4 12.2 4 16.3 6.7 21 9.1 21c.9 0 1.6-.5 2.9-.5s2 .5 2.9.5c2.4 0 5.1-4.7 5.1-8.8 0-2.8-1.2-5-3.4-5.8-1.4-.5-3-.2-4.6.8Z" />
        <path d="M12.3 6.4c.2-2 1.6-3.6 3.5-3.9.1 2-1.4 3.7-3.5 3.9Z" />
      </svg>
    );
  return (
    <svg {...common}>
      <path d="M6 10.5a6 6 0 0 1 12 0V11H6v-.5Z" />
      <rect x="6" y="12" width="12" height="7" rx="1.6" />
      <rect x="3" y="11.5" width="2" height="6" rx="1" />
      <rect x="19" y="11.5" width="2" height="6" rx="1" />
      <path d="M8.2 4.2 9.6 6.6M15.8 4.2l-1.4 2.4" stroke="currentColor" strokeWidth="1.2" strokeLinecap="round" />
    </svg>
  );
}
