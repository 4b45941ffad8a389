import type { ReactNode } from "react";
import {
  Button,
  Header,
  Menu,
  MenuItem,
  MenuSection,
  MenuTrigger,
  Popover,
  Separator,
  type Key,
} from "react-aria-components";
import { Check, ChevronDown, Languages, Laptop, Moon, Sun } from "lucide-react";
import { useI18n, type TextKey } from "../../i18n";
import { useThemePreference, type ThemePreference } from "../ui/theme";
import type { FloatingConfig } from "../../dashboard";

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

function Item({
  id,
  children,
  checked,
  badge,
  icon,
}: {
  id: string;
  children: ReactNode;
  checked?: boolean;
  badge?: boolean;
  icon?: ReactNode;
}) {
  return (
    <MenuItem id={id} className="dv-menu__item" textValue={typeof children === "string" ? children : id}>
      <span className="dv-menu__icon">{icon}</span>
      <span className="dv-menu__text">{children}</span>
      {badge ? (
        <span className="dv-badge-dot" aria-hidden="true">
          !
        </span>
      ) : null}
      {checked ? <Check size={15} className="dv-menu__check" aria-hidden="true" /> : null}
    </MenuItem>
  );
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

export function OptionsMenu(props: OptionsMenuProps) {
  const { t, lang, setLang } = useI18n();
  const [preference, setPreference] = useThemePreference();

  const onAction = (key: Key) => {
    const id = String(key);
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

  return (
    <MenuTrigger isOpen={props.isOpen} onOpenChange={props.onOpenChange}>
      <Button className="dv-header__menu-button" aria-label={t("optionsMenu")}>
        <span className="dv-hide-narrow">{t("optionsMenu")}</span>
        <ChevronDown size={15} aria-hidden="true" />
      </Button>
      <Popover className="dv-popover" placement="bottom start" offset={6}>
        <Menu className="dv-menu" onAction={onAction} disabledKeys={props.connected ? [] : ["firmwareUpdate"]}>
          <MenuSection className="dv-menu__section">
            <Item id="clientUpdate" badge={props.clientUpdate}>
              {t("clientUpdate")}
            </Item>
            <Item id="firmwareUpdate" badge={props.firmwareUpdate && props.connected}>
              {t("firmwareUpdate")}
            </Item>
          </MenuSection>
          {props.hasConnection ? (
            <>
              <Separator className="dv-menu__separator" />
              <MenuSection className="dv-menu__section">
                <Header className="dv-menu__heading">{t("bleProfilesSection")}</Header>
                <Item id="bleName">{t("bleProfilesNameMenu")}</Item>
                <Item id="bleClear">{t("bleProfilesClearMenu")}</Item>
              </MenuSection>
            </>
          ) : null}
          <Separator className="dv-menu__separator" />
          <MenuSection className="dv-menu__section">
            <Header className="dv-menu__heading">{t("language")}</Header>
            <Item id="lang-zh" icon={<Languages size={15} />} checked={lang === "zh"}>
              {t("languageChinese")}
            </Item>
            <Item id="lang-en" icon={<Languages size={15} />} checked={lang === "en"}>
              {t("languageEnglish")}
            </Item>
          </MenuSection>
          <Separator className="dv-menu__separator" />
          <MenuSection className="dv-menu__section">
            <Header className="dv-menu__heading">{t("theme")}</Header>
            {THEMES.map((theme) => (
              <Item key={theme.id} id={`theme-${theme.id}`} icon={theme.icon} checked={preference === theme.id}>
                {t(theme.key)}
              </Item>
            ))}
          </MenuSection>
          {props.floatingSupported ? (
            <>
              <Separator className="dv-menu__separator" />
              <MenuSection className="dv-menu__section">
                <Header className="dv-menu__heading">{t("floatingSection")}</Header>
                {FLOATING_FLAGS.map((flag) => (
                  <Item key={flag.id} id={`float-${flag.id}`} checked={props.floatingConfig[flag.id] === true}>
                    {t(flag.key)}
                  </Item>
                ))}
                <Item id="floatReset">{t("floatingResetPosition")}</Item>
              </MenuSection>
            </>
          ) : null}
          {props.monitorSupported ? (
            <>
              <Separator className="dv-menu__separator" />
              <MenuSection className="dv-menu__section">
                <Header className="dv-menu__heading">{t("advancedDiagnostics")}</Header>
                <Item id="integrity">{t("monitorIntegrityCheck")}</Item>
                <Item id="diagnostics">{t("monitorDiagExport")}</Item>
              </MenuSection>
            </>
          ) : null}
          <Separator className="dv-menu__separator" />
          <MenuSection className="dv-menu__section">
            <Item id="license">{t("licenseNotice")}</Item>
          </MenuSection>
        </Menu>
      </Popover>
    </MenuTrigger>
  );
}
