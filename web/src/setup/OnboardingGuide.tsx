// The four-slide guide of the first start, shown above everything until it is finished or skipped once.
import { useEffect, useRef, useState } from "react";
import {
  Activity,
  ChevronLeft,
  ChevronRight,
  Keyboard,
  Layers,
  MousePointerClick,
  X,
  type LucideIcon,
} from "lucide-react";
import { bridge } from "../bridge";
import { showModalDialog } from "../app/ui/dialogOpened";
import { Tooltip } from "../app/ui/Tooltip";
import { useI18n, type TextKey } from "../i18n";

export const STORAGE_KEY = "dv.onboarding.v1";

/** `?onboarding=1` shows the guide whatever the storage holds (read once, when the page loads). */
export const forcePreview =
  typeof window !== "undefined" && new URLSearchParams(window.location.search).get("onboarding") === "1";

export function shouldShowGuide(inApp: boolean, preview: boolean, read: () => string | null): boolean {
  if (preview) return true;
  if (!inApp) return false;
  try {
    return read() !== "1";
  } catch {
    return true;
  }
}

interface Slide {
  icon: LucideIcon;
  title: TextKey;
  body: TextKey;
}

export const slides: Slide[] = [
  { icon: Keyboard, title: "onboardingTitleConnect", body: "onboardingBodyConnect" },
  { icon: MousePointerClick, title: "onboardingTitleKeys", body: "onboardingBodyKeys" },
  { icon: Layers, title: "onboardingTitlePresets", body: "onboardingBodyPresets" },
  { icon: Activity, title: "onboardingTitleMonitor", body: "onboardingBodyMonitor" },
];

export function OnboardingGuide() {
  const { t } = useI18n();
  const [dismissed, setDismissed] = useState(
    () => !shouldShowGuide(bridge().native, forcePreview, () => window.localStorage.getItem(STORAGE_KEY)),
  );
  const [index, setIndex] = useState(0);
  const ref = useRef<HTMLDialogElement>(null);

  // Shown a frame after mounting, so it lies above the dialogs that open with the window.
  useEffect(() => {
    if (dismissed) return;
    const frame = requestAnimationFrame(() => {
      const dialog = ref.current;
      if (!dialog || dialog.open) return;
      showModalDialog(dialog);
    });
    return () => cancelAnimationFrame(frame);
  }, [dismissed]);

  if (dismissed) return null;

  const finish = () => {
    try {
      window.localStorage.setItem(STORAGE_KEY, "1");
    } catch {
      // Dismissed for this page load all the same.
    }
    setDismissed(true);
  };

  const last = index === slides.length - 1;
  const slide = slides[index];
  const Icon = slide.icon;
  return (
    <dialog
      ref={ref}
      className="dv-guide"
      aria-modal="true"
      aria-label={t(slides[0].title)}
      // Escape skips the guide, as its skip button does (the dialog itself is only ever closed by finishing).
      onCancel={(event) => {
        event.preventDefault();
        finish();
      }}
      // Where the browser closes it on Escape without asking (no user activation yet), it is finished too.
      onClose={finish}
    >
      <Tooltip label={t("onboardingSkip")}>
        <button type="button" className="dv-guide__skip" aria-label={t("onboardingSkip")} onClick={finish}>
          <X size={18} aria-hidden="true" />
        </button>
      </Tooltip>
      <div className="dv-guide__banner" aria-hidden="true">
        <Icon size={44} strokeWidth={1.6} />
      </div>
      <div className="dv-guide__text">
        <div className="dv-guide__heading">
          <h2 className="dv-guide__title">{t(slide.title)}</h2>
          <span className="dv-guide__count">
            {index + 1} / {slides.length}
          </span>
        </div>
        <p className="dv-guide__body">{t(slide.body)}</p>
      </div>
      <div className="dv-guide__footer">
        <div className="dv-guide__dots">
          {slides.map((s, i) => (
            <button
              key={s.title}
              type="button"
              className={i === index ? "dv-guide__dot dv-guide__dot--current" : "dv-guide__dot"}
              aria-label={t("onboardingStep", { n: i + 1, title: t(s.title) })}
              aria-current={i === index ? "step" : undefined}
              onClick={() => setIndex(i)}
            />
          ))}
        </div>
        <div className="dv-actions">
          <button
            type="button"
            className="dv-btn"
            disabled={index === 0}
            onClick={() => setIndex((i) => Math.max(0, i - 1))}
          >
            <ChevronLeft size={16} aria-hidden="true" />
            {t("onboardingBack")}
          </button>
          {last ? (
            <button type="button" className="dv-btn dv-btn--primary" onClick={finish}>
              {t("onboardingStart")}
            </button>
          ) : (
            <button
              type="button"
              className="dv-btn dv-btn--primary"
              onClick={() => setIndex((i) => Math.min(slides.length - 1, i + 1))}
            >
              {t("onboardingNext")}
              <ChevronRight size={16} aria-hidden="true" />
            </button>
          )}
        </div>
      </div>
    </dialog>
  );
}
