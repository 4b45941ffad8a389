import { useCallback, useMemo } from "react";
import { decodeKeycode, hidComboValuesFromKeycode, keycodeFromHidComboValues, type KeyValue } from "../keys/keyValue";
import type { KeyValueOption } from "../keys/catalog";
import { useI18n } from "../../i18n";
import { KeyValueEditor } from "./KeyValueEditor";
import { hidUsageFallback, hidUsageListAcceptable, valueAllowedByPages, type UsagePage } from "./model";

export interface HidUsagePickerProps {
  label: string;
  value: number | undefined;
  usagePages: UsagePage[];
  onValueChanged: (usage: number) => void;
  onOpenChange?: (open: boolean) => void;
}

/** A parameter that holds one HID usage value, edited as a short list of key values. */
export function HidUsagePicker({ label, value, usagePages, onValueChanged, onOpenChange }: HidUsagePickerProps) {
  const { t } = useI18n();
  const fallback = useMemo(() => hidUsageFallback(label, usagePages), [label, usagePages]);
  const fromValue = hidComboValuesFromKeycode(value ?? 0);
  const shown: KeyValue[] =
    fromValue.length > 0 ? fromValue : fallback ? [{ kind: fallback.kind, id: fallback.id }] : [];
  const isValueAllowed = useCallback((o: KeyValueOption) => valueAllowedByPages(o, usagePages), [usagePages]);
  const isCombinationAllowed = useCallback(
    (list: KeyValue[]) => hidUsageListAcceptable(list, usagePages),
    [usagePages],
  );

  if (shown.length === 0) return <p className="dv-warning">{t("noSupportedKeyValues")}</p>;
  return (
    <div className="dv-field dv-field--beside">
      <span className="dv-field__label">{label}:</span>
      <KeyValueEditor
        values={shown}
        onValuesChange={(list) => {
          const usage = keycodeFromHidComboValues(list);
          if (usage === undefined || !decodeKeycode(usage).kind) return false;
          onValueChanged(usage);
          return true;
        }}
        isValueAllowed={isValueAllowed}
        isCombinationAllowed={isCombinationAllowed}
        onOpenChange={onOpenChange}
      />
    </div>
  );
}
