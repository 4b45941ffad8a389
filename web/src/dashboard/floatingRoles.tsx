// Stand-ins for the pages of the floating windows' two roles, until those pages are built.
export function FloatingWindow() {
  return <div className="dv-floating-placeholder" data-role="floating" />;
}

export function FloatingDetailWindow() {
  return <div className="dv-floating-placeholder" data-role="floating-detail" />;
}
