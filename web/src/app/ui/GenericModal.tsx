import { useId, type ReactNode, type Ref } from "react";
import { X } from "lucide-react";
import { useI18n } from "../../i18n";

export type ModalSize = "sm" | "md" | "lg";

export const SIZE_CLASS: Record<ModalSize, string> = {
  sm: "dv-modal--sm",
  md: "dv-modal--md",
  lg: "dv-modal--lg",
};

export interface GenericModalProps {
  ref?: Ref<HTMLDialogElement>;
  onClose?: () => void;
  className?: string;
  title?: ReactNode;
  description?: ReactNode;
  size?: ModalSize;
  children?: ReactNode;
}

/** The dialog shell. Its owner opens and hides it through `useModalRef` and reacts to `onClose`. */
export function GenericModal({
  ref,
  onClose,
  className,
  title,
  description,
  size = "md",
  children,
}: GenericModalProps) {
  const { t } = useI18n();
  const titleId = useId();
  const descriptionId = useId();
  const classes = ["dv-modal", SIZE_CLASS[size], className].filter(Boolean).join(" ");
  return (
    <dialog
      ref={ref}
      className={classes}
      tabIndex={-1}
      aria-labelledby={title ? titleId : undefined}
      aria-describedby={description ? descriptionId : undefined}
      onClose={() => onClose?.()}
    >
      {title ? (
        <header className="dv-modal__header">
          <h2 id={titleId} className="dv-modal__title">
            {title}
          </h2>
          {onClose ? (
            <button type="button" className="dv-modal__close" aria-label={t("commonClose")} onClick={onClose}>
              {/* An icon: no interface font has the ✕ character, and looking for it in the Chinese
                  interface opened the system's CJK fonts. */}
              <X size={16} aria-hidden="true" />
            </button>
          ) : null}
        </header>
      ) : null}
      <div className="dv-modal__body">
        {description ? (
          <p id={descriptionId} className="dv-modal__description">
            {description}
          </p>
        ) : null}
        {children}
      </div>
    </dialog>
  );
}
