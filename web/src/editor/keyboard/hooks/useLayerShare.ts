import { useCallback, useState } from "react";
import { useLatest } from "../../../app/ui/useLatest";
import { useI18n } from "../../../i18n";
import type { KeymapCopy } from "../../data/keymapCopy";
import { pageStorage, readLayerIcons } from "../../layers/layerIcons";
import { writeClipboardText } from "../../share/clipboard";
import { layerShareCode } from "../../share/exportLayer";
import type { BehaviorMap } from "../../types";

type Toast = (text: string, kind: "success" | "error" | "info") => void;

/**
 * A layer's share code goes to the clipboard; when the clipboard refuses it, `manualCode` holds it for
 * the dialog the person copies it from.
 */
export function useLayerShare(
  copy: KeymapCopy,
  behaviors: BehaviorMap,
  deviceSerial: string | null | undefined,
  onToast: Toast | undefined,
) {
  const { t } = useI18n();
  const [manualCode, setManualCode] = useState<string | null>(null);
  const latest = useLatest({ behaviors, deviceSerial, onToast });

  const copyCode = useCallback(
    async (code: string) => {
      try {
        await writeClipboardText(code);
        latest.current.onToast?.(t("shareCodeCopied"), "success");
        return true;
      } catch {
        return false;
      }
    },
    [latest, t],
  );

  const shareLayer = useCallback(
    async (index: number) => {
      const l = copy.current()?.layers[index];
      if (!l) return;
      const { behaviors, deviceSerial, onToast } = latest.current;
      const shared = layerShareCode(l, behaviors, readLayerIcons(pageStorage(), deviceSerial, l) ?? []);
      if (!shared) {
        onToast?.(t("shareCodeEmpty"), "info");
        return;
      }
      if (shared.tooLong) onToast?.(t("shareCodeTooLong"), "info");
      if (!(await copyCode(shared.code))) setManualCode(shared.code);
    },
    [copy, copyCode, latest, t],
  );

  const closeManual = useCallback(() => setManualCode(null), []);
  return { manualCode, copyCode, shareLayer, closeManual };
}
