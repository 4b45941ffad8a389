import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";
import { Check, ChevronDown, Languages, Laptop, Moon, Sun } from "lucide-react";
import { useI18n, type TextKey } from "../../i18n";
import { useThemePreference, type ThemePreference } from "../ui/theme";
import type { FloatingConfig } from "../../dashboard";
import { useLatest } from "../ui/useLatest";
import { menuMove, movedTo, type MenuMove } from "./menuNavigation";

export interface OptionsMenuProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  connected: boolean;
  hasConnection: boolean;
  clientUpdate: boolean;
  firmwareUpdate: boolean;
  floatingSupported: boolean;
  monitorSupported: boolean;
  floatingConfig: FloatingConfig;
  onClientUpdate: () => void;
  onFirmwareUpdate: () => void;
  onBleProfiles: () => void;
  onFloatingToggle: (flag: "alwaysOnTop" | "clickThrough" | "showTokens") => void;
  onFloatingReset: () => void;
  onIntegrityCheck: () => void;
  onDiagnosticsExport: () => void;
  onLicenseNotice: () => void;
}

const THEMES: Array<{ id: ThemePreference; key: TextKey; icon: ReactNode }> = [
  { id: "system", key: "themeSystem", icon: <Laptop size={15} /> },
  { id: "light", key: "themeLight", icon: <Sun size={15} /> },
  { id: "dark", key: "themeDark", icon: <Moon size={15} /> },
];

const FLOATING_FLAGS = [
  { id: "alwaysOnTop", key: "floatingAlwaysOnTop" },
  { id: "clickThrough", key: "floatingClickThrough" },
  { id: "showTokens", key: "floatingShowTokens" },
] as const;

interface MenuEntry {
  id: string;
  text: string;
  checked?: boolean;
  badge?: boolean;
  icon?: ReactNode;
}

interface MenuGroup {
  heading?: string;
  /** False for a group the window does not offer. */
  shown?: boolean;
  entries: MenuEntry[];
}

/**
 * The header's options menu. A menu of its own rather than the component library's: the library's
 * menu builds its collection and every item's interaction state anew on each opening, about a
 * megabyte of script objects that WebKit's collector keeps long after the menu has closed (a
 * language switch, which goes through this menu, grew the web process by 0.7 MB each); its button
 * is a plain one for the same reason. This one draws plain elements with the same roles, classes
 * and keys: arrows, Home and End move, Enter and
 * Space choose, Escape and Tab close; a press outside closes it.
 */
export function OptionsMenu(props: OptionsMenuProps) {
  const { t, lang, setLang } = useI18n();
  const [preference, setPreference] = useThemePreference();
  const trigger = useRef<HTMLButtonElement>(null);
  const triggerId = useId();
  const menuId = useId();
  // Where the focus goes when the menu opens (the last item when it was opened with the up arrow), and
  // whether a key opened it (the focused item then shows its ring).
  const [opening, setOpening] = useState<MenuOpening>({ at: "first", byKey: false });
  // The menu's elements come with its first opening (not with the first screen) and then stay.
  const [opened, setOpened] = useState(false);
  if (props.isOpen && !opened) setOpened(true);

  const onAction = (id: string) => {
    if (id === "clientUpdate") props.onClientUpdate();
    else if (id === "firmwareUpdate") props.onFirmwareUpdate();
    else if (id === "bleName" || id === "bleClear") props.onBleProfiles();
    else if (id === "lang-zh") setLang("zh");
    else if (id === "lang-en") setLang("en");
    else if (id.startsWith("theme-")) setPreference(id.slice(6) as ThemePreference);
    else if (id.startsWith("float-"))
      props.onFloatingToggle(id.slice(6) as "alwaysOnTop" | "clickThrough" | "showTokens");
    else if (id === "floatReset") props.onFloatingReset();
    else if (id === "integrity") props.onIntegrityCheck();
    else if (id === "diagnostics") props.onDiagnosticsExport();
    else if (id === "license") props.onLicenseNotice();
  };

  const groups: MenuGroup[] = [
    {
      entries: [
        { id: "clientUpdate", text: t("clientUpdate"), badge: props.clientUpdate },
        { id: "firmwareUpdate", text: t("firmwareUpdate"), badge: props.firmwareUpdate && props.connected },
      ],
    },
    {
      heading: t("bleProfilesSection"),
      shown: props.hasConnection,
      entries: [
        { id: "bleName", text: t("bleProfilesNameMenu") },
        { id: "bleClear", text: t("bleProfilesClearMenu") },
      ],
    },
    {
      heading: t("language"),
      entries: [
        { id: "lang-zh", text: t("languageChinese"), icon: <Languages size={15} />, checked: lang === "zh" },
        { id: "lang-en", text: t("languageEnglish"), icon: <Languages size={15} />, checked: lang === "en" },
      ],
    },
    {
      heading: t("theme"),
      entries: THEMES.map((theme) => ({
        id: `theme-${theme.id}`,
        text: t(theme.key),
        icon: theme.icon,
        checked: preference === theme.id,
      })),
    },
    {
      heading: t("floatingSection"),
      shown: props.floatingSupported,
      entries: [
        ...FLOATING_FLAGS.map((flag) => ({
          id: `float-${flag.id}`,
          text: t(flag.key),
          checked: props.floatingConfig[flag.id] === true,
        })),
        { id: "floatReset", text: t("floatingResetPosition") },
      ],
    },
    {
      heading: t("advancedDiagnostics"),
      shown: props.monitorSupported,
      entries: [
        { id: "integrity", text: t("monitorIntegrityCheck") },
        { id: "diagnostics", text: t("monitorDiagExport") },
      ],
    },
    { entries: [{ id: "license", text: t("licenseNotice") }] },
  ].filter((group) => group.shown !== false);

  const open = (at: MenuMove, byKey: boolean) => {
    setOpening({ at, byKey });
    props.onOpenChange(true);
  };
  const onTriggerKey = (event: KeyboardEvent) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    open(event.key === "ArrowDown" ? "first" : "last", true);
  };

  return (
    <>
      <button
        ref={trigger}
        type="button"
        id={triggerId}
        className="dv-header__menu-button"
        aria-label={t("optionsMenu")}
        aria-haspopup="menu"
        aria-expanded={props.isOpen}
        aria-controls={props.isOpen ? menuId : undefined}
        // A click with no count comes from Enter or Space.
        onClick={(event) => (props.isOpen ? props.onOpenChange(false) : open("first", event.detail === 0))}
        onKeyDown={onTriggerKey}
      >
        <span className="dv-hide-narrow">{t("optionsMenu")}</span>
        <ChevronDown size={15} aria-hidden="true" />
      </button>
      {opened ? (
        <MenuPopup
          open={props.isOpen}
          id={menuId}
          labelledBy={triggerId}
          trigger={trigger}
          groups={groups}
          disabled={props.connected ? NONE : FIRMWARE_ONLY}
          opening={opening}
          onAction={onAction}
          onClose={() => props.onOpenChange(false)}
        />
      ) : null}
    </>
  );
}

interface MenuOpening {
  at: MenuMove;
  byKey: boolean;
}

const NONE: ReadonlySet<string> = new Set();
const FIRMWARE_ONLY: ReadonlySet<string> = new Set(["firmwareUpdate"]);

interface MenuPopupProps {
  open: boolean;
  id: string;
  labelledBy: string;
  trigger: RefObject<HTMLButtonElement | null>;
  groups: MenuGroup[];
  disabled: ReadonlySet<string>;
  opening: MenuOpening;
  onAction: (id: string) => void;
  onClose: () => void;
}

/** Below the trigger, its start edge on the trigger's; it follows the trigger when the window resizes. */
function placeBelow(trigger: HTMLElement | null): { top: number; left: number } {
  const box = trigger?.getBoundingClientRect();
  return { top: (box?.bottom ?? 0) + 6, left: box?.left ?? 0 };
}

/**
 * The menu's elements stay in the page while it is closed, hidden, so that an opening creates none:
 * the elements of each closed menu would otherwise wait for the collector as well.
 */
function MenuPopup({ open, id, labelledBy, trigger, groups, disabled, opening, onAction, onClose }: MenuPopupProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ top: 0, left: 0 });
  const [hovered, setHovered] = useState<string | null>(null);
  const [focused, setFocused] = useState<string | null>(null);
  // The focus ring shows while the keys move the focus, not while the pointer does.
  const [byKey, setByKey] = useState(opening.byKey);
  const close = useLatest(onClose);
  const ids = groups.flatMap((group) => group.entries.map((entry) => entry.id));
  const item = (itemId: string | null) =>
    itemId === null ? null : menu.current?.querySelector<HTMLElement>(`[data-key="${itemId}"]`);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node;
      if (menu.current?.contains(target) || trigger.current?.contains(target)) return;
      close.current();
    };
    const onResize = () => setPlace(placeBelow(trigger.current));
    document.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("resize", onResize);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("resize", onResize);
    };
  }, [open, trigger, close]);

  // As it opens, the menu takes its place and the focus moves into it; later renders leave the focus
  // where the user moved it.
  useLayoutEffect(() => {
    if (!open) return;
    setPlace(placeBelow(trigger.current));
    setHovered(null);
    setByKey(opening.byKey);
    item(movedTo(ids, disabled, null, opening.at))?.focus();
  }, [open]);

  const dismiss = () => {
    close.current();
    trigger.current?.focus();
  };
  const choose = (itemId: string) => {
    if (disabled.has(itemId)) return;
    dismiss();
    onAction(itemId);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const current = (document.activeElement as HTMLElement | null)?.dataset.key ?? null;
    const move = menuMove(event.key);
    if (move) {
      event.preventDefault();
      setByKey(true);
      item(movedTo(ids, disabled, current, move))?.focus();
    } else if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      if (current !== null) choose(current);
    } else if (event.key === "Escape" || event.key === "Tab") {
      event.preventDefault();
      dismiss();
    }
  };

  return createPortal(
    <div
      ref={menu}
      id={id}
      role="menu"
      aria-labelledby={labelledBy}
      className="dv-popover dv-menu"
      hidden={!open}
      data-entering=""
      style={{ position: "fixed", zIndex: 100000, ...place }}
      onKeyDown={onKeyDown}
    >
      {groups.map((group, index) => (
        <MenuSection key={group.entries[0].id} group={group} separated={index > 0}>
          {group.entries.map((entry) => {
            const off = disabled.has(entry.id);
            return (
              <div
                key={entry.id}
                data-key={entry.id}
                role="menuitem"
                tabIndex={-1}
                className="dv-menu__item"
                aria-disabled={off || undefined}
                data-disabled={off || undefined}
                data-hovered={(!off && hovered === entry.id) || undefined}
                data-focus-visible={(byKey && focused === entry.id) || undefined}
                onFocus={() => setFocused(entry.id)}
                onPointerEnter={() => {
                  setHovered(entry.id);
                  setByKey(false);
                  if (!off) item(entry.id)?.focus({ preventScroll: true });
                }}
                onPointerLeave={() => setHovered((was) => (was === entry.id ? null : was))}
                onClick={() => choose(entry.id)}
              >
                <span className="dv-menu__icon">{entry.icon}</span>
                <span className="dv-menu__text">{entry.text}</span>
                {entry.badge ? (
                  <span className="dv-badge-dot" aria-hidden="true">
                    !
                  </span>
                ) : null}
                {entry.checked ? <Check size={15} className="dv-menu__check" aria-hidden="true" /> : null}
              </div>
            );
          })}
        </MenuSection>
      ))}
    </div>,
    document.body,
  );
}

/** A group of items with its heading, after a separator unless it is the first. */
function MenuSection({ group, separated, children }: { group: MenuGroup; separated: boolean; children: ReactNode }) {
  const headingId = useId();
  return (
    <>
      {separated ? <div role="separator" className="dv-menu__separator" /> : null}
      <div role="group" className="dv-menu__section" aria-labelledby={group.heading ? headingId : undefined}>
        {group.heading ? (
          <div id={headingId} role="presentation" className="dv-menu__heading">
            {group.heading}
          </div>
        ) : null}
        {children}
      </div>
    </>
  );
}
