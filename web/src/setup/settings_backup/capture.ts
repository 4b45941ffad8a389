// Reading the user's layers (every layer after the main one) and the macros they use into a backup.
import type { macro } from "../../rpc/messages";
import type { BehaviorBinding as KeyboardBinding, Layer as KeyboardLayer } from "../../gen/keymap_pb";
import { isLayerSwitchKeyPosition } from "../../editor/layers/layerNames";
import { behaviorMap, hasUnsavedChanges, readKeymap, readMacros, type KeyboardCall } from "./keyboard";
import {
  FACTORY_LAYER_IDS,
  referencedMacroIds,
  type BackupBinding,
  type BackupLayer,
  type BackupMacro,
  type BackupMacroStep,
  type SettingsBackup,
} from "./record";

export interface CaptureOptions {
  deviceSerial?: string | null;
  firmwareVersion?: string | null;
  targetFirmwareVersion?: string | null;
  now?: () => Date;
}

/** A macro step as the keyboard returned it, as one member with all its fields. */
export function stepFromMessage(step: macro.MacroStep): BackupMacroStep | null {
  if (step.key)
    return {
      key: {
        usage: step.key.usage,
        modifiers: step.key.modifiers,
        repeat: step.key.repeat,
        holdMs: step.key.holdMs,
        gapMs: step.key.gapMs,
      },
    };
  if (step.delay) return { delay: { ms: step.delay.ms } };
  if (step.drag)
    return {
      drag: {
        direction: step.drag.direction,
        button: step.drag.button,
        durationMs: step.drag.durationMs,
        autoReturn: step.drag.autoReturn,
      },
    };
  if (step.text) return { text: { text: step.text.text } };
  if (step.click)
    return {
      click: {
        button: step.click.button,
        clicks: step.click.clicks,
        holdMs: step.click.holdMs,
        gapMs: step.click.gapMs,
      },
    };
  if (step.scroll) return { scroll: { x: step.scroll.x, y: step.scroll.y } };
  if (step.move) return { move: { direction: step.move.direction, durationMs: step.move.durationMs } };
  return null;
}

function saveBinding(map: Map<number, string>, b: KeyboardBinding | undefined, position: number): BackupBinding | null {
  if (!b || b.behaviorId === undefined || b.behaviorId === null) return null;
  if (b.behaviorId === 0 && !map.has(0)) return null;
  const behavior = map.get(b.behaviorId);
  if (behavior === undefined) throw new Error(`Unknown behavior ${b.behaviorId} at position ${position}`);
  return { position, behavior, sourceBehaviorId: b.behaviorId, param1: b.param1 ?? 0, param2: b.param2 ?? 0 };
}

function saveLayer(
  map: Map<number, string>,
  layer: KeyboardLayer,
  index: number,
  sensitivities?: number[],
): BackupLayer {
  const bindings = (list: KeyboardBinding[], skip: (position: number) => boolean) =>
    list.flatMap((b, position) => {
      if (skip(position)) return [];
      const saved = saveBinding(map, b, position);
      return saved ? [saved] : [];
    });
  return {
    originalId: layer.id,
    originalIndex: index,
    name: layer.name,
    deviceIcon: layer.deviceIcon,
    keys: bindings(layer.bindings, isLayerSwitchKeyPosition),
    sensors: bindings(layer.sensorBindings, () => false),
    keyNames: layer.keyNames
      .filter((k) => !isLayerSwitchKeyPosition(k.keyPosition))
      .map((k) => ({ position: k.keyPosition, name: k.name })),
    knobSensitivity: sensitivities?.[index],
  };
}

export async function captureSettingsBackup(call: KeyboardCall, options: CaptureOptions = {}): Promise<SettingsBackup> {
  if (await hasUnsavedChanges(call)) throw new Error("unsavedChanges");
  const keymap = await readKeymap(call);
  const all = keymap?.layers ?? [];
  if (all.length === 0) throw new Error("Could not read keyboard layers");
  const custom = all.slice(1);

  const sensorIds = custom.flatMap((l) => l.sensorBindings.map((b) => b.behaviorId)).filter((id) => id !== 0);
  const map = await behaviorMap(call, sensorIds);

  let sensitivities: number[] | undefined;
  try {
    sensitivities = (await call({ keymap: { getKnobSensitivity: {} } })).keymap?.getKnobSensitivity?.sensitivities;
  } catch {
    sensitivities = undefined;
  }

  const layers = custom.map((layer, i) => saveLayer(map, layer, i + 1, sensitivities));

  const referenced = new Set(layers.flatMap((l) => [...l.keys, ...l.sensors].flatMap(referencedMacroIds)));
  let macros: BackupMacro[] = [];
  if (referenced.size > 0) {
    const list = (await readMacros(call))?.macros;
    if (!list) throw new Error("Could not back up referenced macros");
    macros = list
      .filter((m) => referenced.has(m.id))
      .map((m) => ({
        id: m.id,
        name: m.name,
        steps: m.steps.map(stepFromMessage).filter((s): s is BackupMacroStep => s !== null),
      }));
    if (macros.length < referenced.size) throw new Error("A referenced macro could not be read");
  }

  return {
    schema: 1,
    capturedAt: (options.now?.() ?? new Date()).toISOString(),
    deviceSerial: options.deviceSerial ?? undefined,
    firmwareVersion: options.firmwareVersion ?? undefined,
    targetFirmwareVersion: options.targetFirmwareVersion ?? undefined,
    mainLayerId: all[0].id,
    factoryLayerIds: [...FACTORY_LAYER_IDS],
    layers,
    macros,
  };
}
