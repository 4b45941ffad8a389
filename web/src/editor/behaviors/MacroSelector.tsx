import { useI18n } from "../../i18n";

export interface MacroSummary {
  id: number;
  name: string;
  steps: unknown[];
}

export interface MacroSelectorProps {
  macros: MacroSummary[];
  maxMacros: number;
  value: number;
  onChange: (id: number) => void;
  onOpenManager?: () => void;
}

/** The text of one macro entry. */
export function macroEntryText(macro: MacroSummary, chinese: boolean, emptyText: string): string {
  const name = macro.name || (chinese ? `宏 ${macro.id + 1}` : `Macro ${macro.id + 1}`);
  return macro.steps.length === 0 ? `${name} (${emptyText})` : `${name} (${macro.steps.length})`;
}

export function MacroSelector({ macros, maxMacros, value, onChange, onOpenManager }: MacroSelectorProps) {
  const { t, lang } = useI18n();
  const chinese = lang === "zh";
  const known = macros.some((m) => m.id === value);
  return (
    <div className="dv-field dv-field--row">
      <select
        className="dv-select"
        value={macros.length === 0 ? "" : value}
        onChange={(e) => onChange(Number(e.target.value))}
      >
        {macros.length === 0 && <option value="">{t("macroNone")}</option>}
        {macros.length > 0 && !known && (
          <option value={value}>
            {chinese ? `宏 ${value + 1}（无效，已删除）` : `Macro ${value + 1} (invalid/deleted)`}
          </option>
        )}
        {macros.map((m) => (
          <option key={m.id} value={m.id}>
            {macroEntryText(m, chinese, t("macroEmpty"))}
          </option>
        ))}
      </select>
      <button type="button" className="dv-btn dv-btn--ghost" onClick={onOpenManager}>
        {t("macroManage")}
      </button>
      <span className="dv-muted">
        {macros.length}/{maxMacros}
      </span>
    </div>
  );
}
