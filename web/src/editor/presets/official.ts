// The built-in layer presets, and the names some presets always show.
import type { LayerPreset, PresetKey, PresetPlatform } from "./schema";

const K = (id: number, mods = 0) => (mods * 0x1000000 + (0x07 << 16) + id) >>> 0;
const C = (id: number) => ((0x0c << 16) | id) >>> 0;

const key = (
  keyPosition: number,
  behavior: string,
  param1: number,
  label: string,
  extra: Partial<PresetKey> = {},
): PresetKey => ({
  keyPosition,
  behavior,
  param1,
  param2: 0,
  label,
  previewOnly: false,
  ...extra,
});
/** The two layer-switch keys, shown in the preview only. */
const SWITCH_KEYS: PresetKey[] = [2, 4].map((keyPosition) => ({
  keyPosition,
  behavior: "",
  label: "切层",
  previewOnly: true,
}));

function preset(
  id: string,
  name: string,
  tags: string[],
  platform: PresetPlatform,
  keys: PresetKey[],
  extra: Partial<LayerPreset> = {},
): LayerPreset {
  return { schema: 1, id, name, source: "official", tags, platform, icons: [platform], keys, ...extra };
}

const ENCODER_ARROWS = [{ sensorIndex: 0, behavior: "enc_key_pair", param1: K(0x4f), param2: K(0x50) }];
const harnessKeys = (voice: number): PresetKey[] => [
  key(0, "kp", voice, "语音"),
  key(1, "kp", K(0x2a), "删除"),
  key(3, "kp", K(0x28), "发送"),
  key(5, "kp", K(0x28, 0x02), "换行"),
  key(6, "tog", 11, "监控"),
];

export const OFFICIAL_PRESETS: LayerPreset[] = [
  preset("music", "网易云", ["媒体键"], "mobile", [
    key(0, "mkp", 1, "喜欢"),
    key(1, "kp", C(0xb6), "上曲"),
    key(3, "kp", C(0xb5), "下曲"),
    key(5, "kp", C(0xcd), "播放"),
    key(6, "kp", C(0xe2), "静音"),
    ...SWITCH_KEYS,
  ]),
  preset("reading", "阅读", ["翻页"], "mobile", [
    key(0, "td_lm_mute", 0, "确定"),
    key(1, "drag_right_back", 0, "上页"),
    key(3, "drag_left_back", 0, "下页", { behaviorLabel: "主控" }),
    key(5, "kp", C(0x6f), "亮屏"),
    key(6, "kp", C(0x70), "暗屏"),
    ...SWITCH_KEYS,
  ]),
  preset("camera", "相机", ["拍摄"], "mobile", [
    key(0, "td_camera", 0, "快门"),
    key(1, "td_move_u_video", 0, "上移"),
    key(3, "td_move_d_photo", 0, "下移"),
    key(5, "mmv", 0xfda80000, "左移"),
    key(6, "mmv", 0x02580000, "右移"),
    ...SWITCH_KEYS,
  ]),
  preset("douyin", "抖音", ["短视频"], "mobile", [
    key(0, "mkp", 1, "暂停"),
    key(1, "td_u_z", 0, "上移"),
    key(3, "td_d_x", 0, "下移"),
    key(5, "td_l_c", 0, "左移"),
    key(6, "td_r_g", 0, "右移"),
    ...SWITCH_KEYS,
  ]),
  preset(
    "chatgpt-ios",
    "ChatGPT",
    ["AI 对话"],
    "mobile",
    [key(0, "kp", K(0xe0), "听写×2"), key(1, "kp", K(0x2a), "删除"), key(3, "kp", K(0x28), "发送"), ...SWITCH_KEYS],
    { sensorBindings: ENCODER_ARROWS, note: "Press the dictation key twice to start voice input in the ChatGPT app." },
  ),
  preset("video", "bilibili", ["媒体键"], "desktop", [
    key(0, "kp", C(0xcd), "播放"),
    key(1, "kp", K(0x50), "快退"),
    key(3, "kp", K(0x4f), "快进"),
    key(5, "kp", K(0x2f), "上集"),
    key(6, "kp", K(0x30), "下集"),
    ...SWITCH_KEYS,
  ]),
  preset("ppt", "PPT", ["演示"], "desktop", [
    key(0, "os_ppt_f5", 0, "开始"),
    key(1, "os_ppt_sf5", 0, "本页"),
    key(3, "kp", K(0x52), "上页"),
    key(5, "kp", K(0x51), "下页"),
    key(6, "kp", K(0x29), "退出"),
    ...SWITCH_KEYS,
  ]),
  preset("music-2", "网易云", ["媒体键"], "desktop", [
    key(0, "os_music_like", 0, "喜欢"),
    key(1, "kp", C(0xb6), "上曲"),
    key(3, "kp", C(0xb5), "下曲"),
    key(5, "td_p_mute", 0, "播放"),
    key(6, "kp", C(0xe2), "静音"),
    ...SWITCH_KEYS,
  ]),
  preset("harness-codex", "Codex", ["harness", "desktop"], "desktop", harnessKeys(K(0x07, 0x03)), {
    sensorBindings: ENCODER_ARROWS,
    harness: "codex",
    note: "Codex desktop: Ctrl+Shift+D starts dictation; the monitor key toggles the task layer.",
  }),
  preset("harness-workbuddy", "Work Buddy", ["harness", "desktop"], "desktop", harnessKeys(K(0x07, 0x01)), {
    sensorBindings: ENCODER_ARROWS,
    harness: "workbuddy",
    note: "WorkBuddy: Ctrl+D starts dictation; the monitor key toggles the task layer.",
  }),
];

/** Names forced by id after the download host's list is merged in. */
export const PRESET_NAME_OVERRIDES: Record<string, string> = {
  music: "网易云",
  "music-2": "网易云",
  video: "bilibili",
  "harness-claude": "Claude",
  "harness-qwen": "千问",
  "harness-zcode": "智谱",
  "harness-deepseek": "DeepSeek",
  "harness-trae": "Trae",
  "harness-workbuddy": "Work Buddy",
};
