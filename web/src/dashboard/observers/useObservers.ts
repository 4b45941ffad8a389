// The desktop observers of DeepSeek and Trae as the sidebar drives them: their statuses, one action
// at a time per observer, each confirmed first and reported in a toast.
import { useCallback, useEffect, useRef, useState } from "react";
import { useToast } from "../../app/ui/Toasts";
import {
  deepseekObserverCreateShortcut,
  deepseekObserverInstall,
  deepseekObserverLaunchMonitored,
  deepseekObserverRemoveShortcut,
  deepseekObserverStatus,
  deepseekObserverUninstall,
  traeObserverCreateShortcut,
  traeObserverRemoveShortcut,
  traeObserverStart,
  traeObserverStatus,
  traeObserverUninstall,
  type DeepSeekObserverStatus,
  type TraeObserverStatus,
} from "../../bridge/commands/observers";
import { useI18n, type TextKey } from "../../i18n";
import { pageDialogs } from "./pageDialogs";
import { NativeError } from "../../bridge/nativeError";

export const TRAE_POLL_MS = 8000;

export type ObserverId = "deepseek" | "trae";

export interface ObserverSlot<S> {
  status?: S;
  /** Set while the status has never been read successfully and its read failed. */
  readError?: string;
  busy: boolean;
}

export interface Observers {
  deepseek: ObserverSlot<DeepSeekObserverStatus>;
  trae: ObserverSlot<TraeObserverStatus>;
  deepseekInstall: (kind: "install" | "update" | "remove") => Promise<void>;
  deepseekShortcut: (create: boolean) => Promise<void>;
  deepseekLaunch: () => Promise<void>;
  traeStartOrRemove: (start: boolean) => Promise<void>;
  traeShortcut: (create: boolean) => Promise<void>;
}

const DEEPSEEK_TEXTS = {
  install: { confirm: "deepseekObserverInstallConfirm", done: "deepseekObserverInstalled", sticky: true },
  update: { confirm: "deepseekObserverUpdateConfirm", done: "deepseekObserverUpdated", sticky: true },
  remove: { confirm: "deepseekObserverRemoveConfirm", done: "deepseekObserverRemoved", sticky: false },
} as const satisfies Record<string, { confirm: TextKey; done: TextKey; sticky: boolean }>;

/** A path the user typed: null when cancelled or blank. */
function askPath(label: string): string | null {
  const answer = pageDialogs.prompt(label);
  return answer === null || !answer.trim() ? null : answer.trim();
}

/**
 * `supported`: the page runs inside the desktop program. `onDone` closes an observer's menu after any
 * of its actions has succeeded.
 */
export function useObservers(supported: boolean, onDone: (observer: ObserverId) => void): Observers {
  const { t } = useI18n();
  const { showToast } = useToast();
  const [deepseek, setDeepseek] = useState<ObserverSlot<DeepSeekObserverStatus>>({ busy: false });
  const [trae, setTrae] = useState<ObserverSlot<TraeObserverStatus>>({ busy: false });
  const now = useRef({ deepseek, trae });
  now.current = { deepseek, trae };
  const busy = useRef({ deepseek: false, trae: false });
  const alive = useRef(true);
  const done = useRef(onDone);
  done.current = onDone;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const adoptDeepseek = useCallback((status: DeepSeekObserverStatus) => {
    if (alive.current) setDeepseek((s) => ({ ...s, status, readError: undefined }));
  }, []);
  const adoptTrae = useCallback((status: TraeObserverStatus) => {
    if (alive.current) setTrae((s) => ({ ...s, status, readError: undefined }));
  }, []);
  const setBusy = useCallback((observer: ObserverId, on: boolean) => {
    busy.current[observer] = on;
    if (!alive.current) return;
    if (observer === "deepseek") setDeepseek((s) => ({ ...s, busy: on }));
    else setTrae((s) => ({ ...s, busy: on }));
  }, []);

  const toast = useCallback(
    (message: string, kind: "success" | "error", sticky = false) => {
      if (alive.current) showToast(message, kind, { sticky });
    },
    [showToast],
  );

  // Both statuses once. A failure leaves the status absent and says nothing, except to the enable row.
  useEffect(() => {
    if (!supported) return;
    deepseekObserverStatus().then(
      adoptDeepseek,
      (error) =>
        alive.current && setDeepseek((s) => (s.status ? s : { ...s, readError: NativeError.from(error).message })),
    );
    traeObserverStatus().then(
      adoptTrae,
      (error) => alive.current && setTrae((s) => (s.status ? s : { ...s, readError: NativeError.from(error).message })),
    );
  }, [supported, adoptDeepseek, adoptTrae]);

  // Trae's status is read again while its observer is installed and none of its actions runs.
  const traeInstalled = trae.status?.installed === true;
  useEffect(() => {
    if (!supported || !traeInstalled || trae.busy) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout>;
    const poll = () => {
      timer = setTimeout(() => {
        traeObserverStatus()
          .then(
            (status) => !stopped && !busy.current.trae && adoptTrae(status),
            () => {},
          )
          .finally(() => !stopped && poll());
      }, TRAE_POLL_MS);
    };
    poll();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [supported, traeInstalled, trae.busy, adoptTrae]);

  /** Runs one confirmed action of an observer with its busy flag; the caller has checked the guards. */
  const run = useCallback(
    async <S>(
      observer: ObserverId,
      call: () => Promise<S>,
      adopt: (s: S) => void,
      doneText: TextKey,
      failPrefix: TextKey,
      sticky = false,
    ) => {
      try {
        adopt(await call());
        done.current(observer);
        toast(t(doneText), "success", sticky);
        return true;
      } catch (error) {
        toast(`${t(failPrefix)} ${NativeError.from(error).message}`, "error", true);
        return false;
      }
    },
    [t, toast],
  );

  const deepseekInstall = useCallback(
    async (kind: "install" | "update" | "remove") => {
      const status = now.current.deepseek.status;
      if (busy.current.deepseek || !status?.supported) return;
      const path = status.cliPath ?? askPath(t("deepseekObserverCliLabel"));
      if (path === null) return;
      const texts = DEEPSEEK_TEXTS[kind];
      if (!pageDialogs.confirm(t(texts.confirm))) return;
      const shortcut = kind === "install" && pageDialogs.confirm(t("deepseekObserverShortcutConfirm"));
      setBusy("deepseek", true);
      const call = () => (kind === "remove" ? deepseekObserverUninstall(path) : deepseekObserverInstall(path));
      const ok = await run("deepseek", call, adoptDeepseek, texts.done, "deepseekObserverFailed", texts.sticky);
      if (ok && shortcut)
        await run(
          "deepseek",
          deepseekObserverCreateShortcut,
          adoptDeepseek,
          "deepseekObserverShortcutCreated",
          "deepseekObserverShortcutFailed",
        );
      setBusy("deepseek", false);
    },
    [t, run, adoptDeepseek, setBusy],
  );

  /** An action of an installed observer: confirm, run, report. */
  const simple = useCallback(
    async <S>(
      observer: ObserverId,
      confirm: TextKey,
      call: () => Promise<S>,
      adopt: (s: S) => void,
      doneText: TextKey,
      failPrefix: TextKey,
    ) => {
      const status = now.current[observer].status;
      if (busy.current[observer] || !status?.installed) return;
      if (!pageDialogs.confirm(t(confirm))) return;
      setBusy(observer, true);
      await run(observer, call, adopt, doneText, failPrefix);
      setBusy(observer, false);
    },
    [t, run, setBusy],
  );

  const deepseekShortcut = useCallback(
    (create: boolean) =>
      simple(
        "deepseek",
        create ? "deepseekObserverShortcutCreateConfirm" : "deepseekObserverShortcutRemoveConfirm",
        create ? deepseekObserverCreateShortcut : deepseekObserverRemoveShortcut,
        adoptDeepseek,
        create ? "deepseekObserverShortcutCreated" : "deepseekObserverShortcutRemoved",
        "deepseekObserverShortcutFailed",
      ),
    [simple, adoptDeepseek],
  );

  const deepseekLaunch = useCallback(
    () =>
      simple(
        "deepseek",
        "deepseekObserverLaunchConfirm",
        deepseekObserverLaunchMonitored,
        adoptDeepseek,
        "deepseekObserverLaunched",
        "deepseekObserverLaunchFailed",
      ),
    [simple, adoptDeepseek],
  );

  const traeStartOrRemove = useCallback(
    async (start: boolean) => {
      const status = now.current.trae.status;
      if (busy.current.trae || !status || (start && !status.supported)) return;
      let path: string | null = null;
      if (start) {
        path = status.exePath ?? askPath(t("traeObserverExeLabel"));
        if (path === null) return;
      }
      if (!pageDialogs.confirm(t(start ? "traeObserverStartConfirm" : "traeObserverRemoveConfirm"))) return;
      const shortcut = start && !status.shortcutInstalled && pageDialogs.confirm(t("traeObserverShortcutConfirm"));
      setBusy("trae", true);
      const call = () => (start ? traeObserverStart(path) : traeObserverUninstall());
      const ok = await run(
        "trae",
        call,
        adoptTrae,
        start ? "traeObserverStarted" : "traeObserverRemoved",
        "traeObserverFailed",
      );
      if (!ok) await traeObserverStatus().then(adoptTrae, () => {});
      else if (shortcut)
        await run(
          "trae",
          traeObserverCreateShortcut,
          adoptTrae,
          "traeObserverShortcutCreated",
          "traeObserverShortcutFailed",
        );
      setBusy("trae", false);
    },
    [t, run, adoptTrae, setBusy],
  );

  const traeShortcut = useCallback(
    (create: boolean) =>
      simple(
        "trae",
        create ? "traeObserverShortcutCreateConfirm" : "traeObserverShortcutRemoveConfirm",
        create ? traeObserverCreateShortcut : traeObserverRemoveShortcut,
        adoptTrae,
        create ? "traeObserverShortcutCreated" : "traeObserverShortcutRemoved",
        "traeObserverShortcutFailed",
      ),
    [simple, adoptTrae],
  );

  return { deepseek, trae, deepseekInstall, deepseekShortcut, deepseekLaunch, traeStartOrRemove, traeShortcut };
}
