// The editor's layer operations over a device, as the editor wires them: a keymap copy read from the
// device, re-read after each write, and a selected layer and key the tests can watch.
import type { KeymapDevice } from "../../../src/editor/data/device";
import { KeymapReloader, memoryCopy } from "../../../src/editor/data/keymapCopy";
import type { LayerOpsContext } from "../../../src/editor/layers/layerOps";

export async function layerOpsOver(device: KeymapDevice, selectedKey?: number) {
  const copy = memoryCopy(await device.getKeymap());
  const reloader = new KeymapReloader(() => device.getKeymap(), copy);
  const selection = { layer: 0, key: selectedKey };
  const ops: LayerOpsContext = {
    device: () => device,
    copy,
    reload: () => reloader.reload(),
    readBack: () => reloader.reload(),
    selectLayer: (i) => (selection.layer = i),
    clearKey: () => (selection.key = undefined),
    selectedLayerId: () => copy.value?.layers[selection.layer]?.id,
  };
  return { copy, reloader, selection, ops };
}
