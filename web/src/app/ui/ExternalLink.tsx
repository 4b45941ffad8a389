import type { ReactNode } from "react";
import { ExternalLink as ExternalLinkIcon } from "lucide-react";

const ALLOWED = /^(https?:\/\/|\/)/i;

export function isAllowedHref(href: string): boolean {
  return ALLOWED.test(href);
}

/** A link that opens outside the page; any address but a web one or a site path shows as plain text. */
export function ExternalLink({ href, children }: { href: string; children: ReactNode }) {
  if (!isAllowedHref(href)) {
    console.warn(`ExternalLink refused address: ${href}`);
    return <span className="dv-link dv-link--refused">{children}</span>;
  }
  return (
    <a className="dv-link" href={href} target="_blank" rel="noopener noreferrer">
      {children}
      <ExternalLinkIcon className="dv-link__icon" aria-hidden="true" size={12} />
    </a>
  );
}
