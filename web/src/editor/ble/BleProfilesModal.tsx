import { useCallback, useEffect, useMemo, useState } from "react";
import { useI18n, type TextKey } from "../../i18n";
import { GenericModal } from "../../app/ui/GenericModal";
import { useModalRef } from "../../app/ui/useModalRef";
import type { RpcConnectionHandle } from "../../rpc/client";
import {
  BLE_NAME_MAX_CHARS,
  bleNameValid,
  isBonded,
  isConnected,
  namesFrom,
  rpcBleDevice,
  saveChangedProfileNames,
  type BleDevice,
  type BleStatus,
  type Names,
  writeProfileName,
} from "./bleProfiles";
import "./ble.css";
import { useLatest } from "../../app/ui/useLatest";

export interface BleProfilesModalProps {
  open: boolean;
  conn: RpcConnectionHandle | null;
  onClose: () => void;
  /** For tests: the channel messages over something other than the connection. */
  device?: BleDevice | null;
}

const EMPTY: Names = ["", "", "", ""];

/** Names, pairing state and clearing of the keyboard's four Bluetooth channels. */
export function BleProfilesModal({ open, conn, onClose, device: given }: BleProfilesModalProps) {
  const { t } = useI18n();
  const device = useMemo(() => (given !== undefined ? given : conn ? rpcBleDevice(conn) : null), [given, conn]);
  const [status, setStatus] = useState<BleStatus | undefined>(undefined);
  const [edited, setEdited] = useState<Names>(EMPTY);
  const [saved, setSaved] = useState<Names>(EMPTY);
  const [busy, setBusy] = useState(false);
  const [saving, setSaving] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<TextKey | undefined>(undefined);
  const [success, setSuccess] = useState<TextKey | undefined>(undefined);
  const [confirming, setConfirming] = useState<number | null>(null);
  const ref = useModalRef(open, false, !busy);
  const busyRef = useLatest(busy);

  const read = useCallback(
    async (keepEdits: boolean): Promise<boolean> => {
      if (!device) {
        setStatus(undefined);
        setError("bleProfilesDisconnected");
        return false;
      }
      setLoading(true);
      setError(undefined);
      try {
        const next = await device.getBleProfiles();
        if (!next) throw new Error("no channel status");
        const names = namesFrom(next);
        setStatus(next);
        setSaved(names);
        if (!keepEdits) setEdited(names);
        return true;
      } catch {
        setStatus(undefined);
        setError("bleProfilesUnsupported");
        return false;
      } finally {
        setLoading(false);
      }
    },
    [device],
  );

  useEffect(() => {
    if (open) {
      setSuccess(undefined);
      void read(false);
    } else setConfirming(null);
  }, [open, read]);

  const changed = edited.some((n, i) => n.trim() !== saved[i]);

  const save = async () => {
    if (!device || !status || busyRef.current) return;
    if (edited.some((n) => !bleNameValid(n.trim()))) {
      setError("bleProfilesNameInvalid");
      return;
    }
    setBusy(true);
    setSaving(true);
    setError(undefined);
    setSuccess(undefined);
    try {
      const result = await saveChangedProfileNames(saved, edited, (i, name) => writeProfileName(device, i, name));
      setSaved(result.savedNames);
      if (result.failedIndex !== null) {
        const wroteSome = result.savedNames.some((n, i) => n !== saved[i]);
        setError(wroteSome ? "bleProfilesSavePartial" : "bleProfilesSaveFailed");
        // Every name was written: the fields show what the keyboard now holds (trimmed, and a cleared
        // name as the channel's default).
      } else if (await read(false)) setSuccess("bleProfilesSaved");
      else setError("bleProfilesSaveFailed");
    } catch {
      setError("bleProfilesSaveFailed");
    } finally {
      setBusy(false);
      setSaving(false);
    }
  };

  const clear = async (index: number) => {
    if (!device) return;
    setBusy(true);
    setError(undefined);
    setSuccess(undefined);
    try {
      if (!(await device.clearBleProfile(index))) throw new Error("refused");
      setConfirming(null);
      await read(true);
    } catch {
      setError("bleProfilesClearFailed");
    } finally {
      setBusy(false);
    }
  };

  return (
    <GenericModal
      ref={ref}
      size="md"
      title={t("bleProfilesTitle")}
      description={t("bleProfilesHint")}
      onClose={busy ? undefined : onClose}
    >
      <div className="dv-ble">
        {loading && (
          <p className="dv-muted" role="status">
            {t("bleProfilesLoading")}
          </p>
        )}
        {error && (
          <div className="dv-ble__alert" role="alert">
            {t(error)}
          </div>
        )}
        {success && (
          <div className="dv-ble__success" role="status">
            {t(success)}
          </div>
        )}
        {status && (
          <ul className="dv-ble__channels">
            {[0, 1, 2, 3].map((i) => {
              const label = `${t("bleProfilesChannel")} ${i + 1}`;
              const state = isConnected(status, i)
                ? "bleProfilesConnected"
                : isBonded(status, i)
                  ? "bleProfilesNotConnected"
                  : "bleProfilesUnpaired";
              return (
                <li key={i} className="dv-ble__channel" data-channel={i}>
                  <div className="dv-ble__head">
                    <strong>{label}</strong>
                    {status.activeIndex === i && (
                      <span className="dv-badge dv-badge--primary">{t("bleProfilesActive")}</span>
                    )}
                    <span className={`dv-ble__state dv-ble__state--${state}`}>{t(state)}</span>
                  </div>
                  <div className="dv-ble__row">
                    <input
                      className={`dv-input dv-grow${bleNameValid(edited[i].trim()) ? "" : " dv-input--error"}`}
                      aria-label={label}
                      value={edited[i]}
                      maxLength={BLE_NAME_MAX_CHARS}
                      disabled={busy}
                      onChange={(e) => {
                        const value = e.target.value;
                        setEdited((list) => list.map((n, j) => (j === i ? value : n)) as Names);
                        setSuccess(undefined);
                      }}
                    />
                    <button
                      type="button"
                      className="dv-btn dv-btn--sm"
                      disabled={!isBonded(status, i) || busy}
                      onClick={() => setConfirming(i)}
                    >
                      {t("bleProfilesClear")}
                    </button>
                  </div>
                  {confirming === i && (
                    <div className="dv-ble__confirm">
                      <span>{`${t("bleProfilesClearConfirm")} ${i + 1}？`}</span>
                      <span className="dv-grow" />
                      <button
                        type="button"
                        className="dv-btn dv-btn--sm"
                        disabled={busy}
                        onClick={() => setConfirming(null)}
                      >
                        {t("cancel")}
                      </button>
                      <button
                        type="button"
                        className="dv-btn dv-btn--sm dv-btn--danger"
                        disabled={busy}
                        onClick={() => void clear(i)}
                      >
                        {t("bleProfilesConfirm")}
                      </button>
                    </div>
                  )}
                </li>
              );
            })}
          </ul>
        )}
        <div className="dv-modal__actions">
          <span className="dv-grow" />
          <button type="button" className="dv-btn" disabled={busy} onClick={onClose}>
            {t("close")}
          </button>
          {status && (
            <button
              type="button"
              className="dv-btn dv-btn--primary"
              disabled={!changed || busy || loading}
              onClick={() => void save()}
            >
              {saving ? t("bleProfilesSaving") : t("bleProfilesSave")}
            </button>
          )}
        </div>
      </div>
    </GenericModal>
  );
}
