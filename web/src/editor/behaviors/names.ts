// Names of behaviours and their parameters: Chinese names, and the mapping between firmware
// names, devicetree node names and labels used by presets and share codes.

export const SENSOR_BEHAVIOR_IDENTIFIERS = [
  "enc_custom",
  "enc_key_pair",
  "enc_scroll_pair",
  "enc_move_pair",
  "enc_button_pair",
  "enc_macro_pair",
  "scroll_encoder",
  "scroll_encoder_tk",
];

export type BehaviorCategory =
  "common" | "keys" | "layers" | "mouse" | "wireless_output" | "lighting" | "system_power" | "custom";

export const BEHAVIOR_CATEGORIES: { id: BehaviorCategory; textKey: string; identifiers: string[] }[] = [
  {
    id: "common",
    textKey: "behaviorCategoryCommon",
    identifiers: ["kp", "key_chord", "apple_fn", "to", "mo", "tog", "trans", "none", "user_macro", "bt"],
  },
  {
    id: "keys",
    textKey: "behaviorCategoryKeys",
    identifiers: ["kp", "key_chord", "apple_fn", "mt", "kt", "sk", "gresc", "caps_word", "key_repeat"],
  },
  { id: "layers", textKey: "behaviorCategoryLayers", identifiers: ["to", "mo", "tog", "lt", "sl"] },
  { id: "mouse", textKey: "behaviorCategoryMouse", identifiers: ["mkp", "mmv", "msc", "mouse_move", "mouse_scroll"] },
  { id: "wireless_output", textKey: "behaviorCategoryWirelessOutput", identifiers: ["bt", "out", "ext_power"] },
  { id: "lighting", textKey: "behaviorCategoryLighting", identifiers: ["rgb_ug", "rg2", "bl"] },
  {
    id: "system_power",
    textKey: "behaviorCategorySystemPower",
    identifiers: ["sys_reset", "reset", "bootloader", "soft_off", "z_so_off", "studio_unlock"],
  },
  { id: "custom", textKey: "behaviorCategoryCustom", identifiers: [] },
];

const zhGroups: [string, string[]][] = [
  ["按键", ["Key Press", "kp"]],
  ["鼠标键", ["Mouse Key Press", "mkp"]],
  ["切换到图层", ["To Layer", "to"]],
  ["按住切换图层", ["Momentary Layer", "mo"]],
  ["图层开关", ["Toggle Layer", "tog"]],
  ["点按键／按住切层", ["Layer-Tap", "lt"]],
  ["点按键／按住修饰键", ["Mod-Tap", "mt"]],
  ["按键保持开关", ["Key Toggle", "kt"]],
  ["透明（沿用下层）", ["Transparent", "trans"]],
  ["禁用按键", ["None", "none"]],
  ["蓝牙操作", ["Bluetooth", "bt"]],
  ["连续大写单词", ["Caps Word", "caps_word"]],
  ["重复上次按键", ["Key Repeat", "key_repeat"]],
  ["单次修饰键（粘滞键）", ["Sticky Key", "sk"]],
  ["单次图层（粘滞层）", ["Sticky Layer", "sl"]],
  ["系统重启", ["Reset", "sys_reset", "reset"]],
  ["进入刷机模式", ["Bootloader", "bootloader"]],
  ["软关机", ["Soft Off", "z_so_off", "soft_off"]],
  ["允许客户端改键", ["Studio Unlock", "studio_unlock"]],
  ["Esc／反引号智能键", ["Grave/Escape", "gresc"]],
  ["RGB 底灯", ["Underglow", "rgb_ug", "rg2"]],
  ["按键背光", ["Backlight", "bl"]],
  ["外设供电控制", ["External Power", "ext_power"]],
  ["USB／蓝牙输出切换", ["Output Selection", "out"]],
  ["鼠标移动", ["mmv", "mouse_move"]],
  ["鼠标滚动", ["msc", "mouse_scroll"]],
  ["宏", ["macro"]],
  ["多键组合", ["Key Chord", "key_chord"]],
  ["Apple Fn / 地球键", ["Apple Fn (Experimental)", "apple_fn"]],
  ["连击", ["td"]],
  ["Win+L", ["win_l"]],
  ["Alt+W+F", ["alt_w_f"]],
  ["电源/锁屏", ["td_power"]],
  ["上移/Z", ["td_u_z"]],
  ["下移/X", ["td_d_x"]],
  ["左移/C", ["td_l_c"]],
  ["右移/G", ["td_r_g"]],
  ["快门/音量减", ["td_camera"]],
  ["播放/静音", ["td_p_mute"]],
  ["左键/静音", ["td_lm_mute"]],
  ["上移/拖视频", ["td_move_u_video"]],
  ["下移/拖照片", ["td_move_d_photo"]],
  ["相机切视频", ["cam_to_video"]],
  ["相机切拍照", ["cam_to_photo"]],
  ["向右拖动", ["drag_right_back"]],
  ["向左拖动", ["drag_left_back"]],
  ["用户宏", ["User Macro", "user_macro"]],
];

export const BEHAVIOR_NAME_ZH: Record<string, string> = Object.fromEntries(
  zhGroups.flatMap(([zh, keys]) => keys.map((k) => [k, zh])),
);

export const PARAMETER_NAME_ZH: Record<string, string> = {
  Key: "按键",
  Layer: "图层",
  Profile: "蓝牙配置",
  Macro: "宏",
  Movement: "移动量",
  Brightness: "亮度",
  Color: "颜色",
  "Hold modifier": "按住时的修饰键",
  "Tap key": "点按时的按键",
  "Next Profile": "下一个蓝牙配置",
  "Previous Profile": "上一个蓝牙配置",
  "Clear All Profiles": "清除全部蓝牙配对",
  "Clear Selected Profile": "清除当前蓝牙配对",
  "Select Profile": "选择蓝牙配置",
  "Disconnect Profile": "断开当前蓝牙设备",
  "Toggle On/Off": "切换开关",
  "Turn On": "打开",
  "Turn OFF": "关闭",
  "Increase Brightness": "提高亮度",
  "Decrease Brightness": "降低亮度",
  "Cycle Brightness": "循环切换亮度",
  "Set Brightness": "设置亮度",
  "Hue Up": "增加色相",
  "Hue Down": "降低色相",
  "Saturation Up": "增加饱和度",
  "Saturation Down": "降低饱和度",
  "Brightness Up": "提高亮度",
  "Brightness Down": "降低亮度",
  "Speed Up": "加快效果速度",
  "Speed Down": "减慢效果速度",
  "Next Effect": "下一个灯效",
  "Previous Effect": "上一个灯效",
  "Set Color": "设置颜色",
  "Toggle Outputs": "切换 USB／蓝牙输出",
  "USB Output": "使用 USB 输出",
  "BLE Output": "使用蓝牙输出",
  MB1: "鼠标左键",
  MB2: "鼠标右键",
  MB3: "鼠标中键",
  MB4: "鼠标后退键",
  MB5: "鼠标前进键",
};

export const SYSTEM_TOGGLE_LAYER_TARGETS = [
  { id: 10, name: "Menu", system: true },
  { id: 11, name: "Monitor", system: true },
];

const aliasGroups: [string, string[]][] = [
  ["kp", ["keypress", "kp"]],
  ["mkp", ["mousekeypress", "mkp"]],
  ["mo", ["momentarylayer", "mo"]],
  ["to", ["tolayer", "to"]],
  ["tog", ["togglelayer", "tog"]],
  ["sk", ["stickykey", "sk"]],
  ["sl", ["stickylayer", "sl"]],
  ["kt", ["keytoggle", "kt"]],
  ["lt", ["layertap", "lt"]],
  ["mt", ["modtap", "mt"]],
  ["mmv", ["mousemove", "mmv"]],
  ["msc", ["mousescroll", "msc"]],
  ["bt", ["bluetooth", "bt"]],
  ["out", ["outputselection", "outputs", "out"]],
  ["ext_power", ["externalpower", "extpower"]],
  ["sys_reset", ["reset", "sysreset"]],
  ["bootloader", ["bootloader", "bootload"]],
  ["grv_esc", ["graveescape", "gresc", "grvesc"]],
  ["trans", ["transparent", "trans"]],
  ["none", ["none"]],
  ["caps_word", ["capsword"]],
  ["key_repeat", ["keyrepeat"]],
  ["studio_unlock", ["studiounlock"]],
  ["user_macro", ["usermacro", "macro"]],
];

export const STANDARD_BEHAVIOR_ALIASES: Record<string, string> = Object.fromEntries(
  aliasGroups.flatMap(([node, keys]) => keys.map((k) => [k, node])),
);

export const BEHAVIOR_LABEL_TO_NODE: Record<string, string> = {
  亮度: "brightness_encoder",
  bt: "bt",
  鼠标按键: "enc_button_pair",
  相机拖动: "enc_cam_mode",
  自定义旋钮: "enc_custom",
  按键对: "enc_key_pair",
  旋钮宏: "enc_macro_pair",
  鼠标移动: "mouse_encoder",
  鼠标滚动: "enc_scroll_pair",
  kp: "kp",
  左右方向: "l_r_encoder",
  mkp: "mkp",
  mmv: "mmv",
  mo: "mo",
  msc: "msc",
  none: "none",
  翻页: "paged_encoder",
  滚动: "scroll_encoder",
  抖音滚动: "scroll_encoder_tk",
  sensor_rotate: "sensor_rotate",
  sk: "sk",
  sl: "sl",
  to: "to",
  tog: "tog",
  trans: "trans",
  上下方向: "u_d_encoder",
  user_macro: "user_macro",
  语音: "voice_key",
  音量: "volume_encoder",
};

export const BEHAVIOR_NODE_TO_LABEL: Record<string, string> = {
  kp: "按键",
  mkp: "鼠标按键",
  mo: "临时层",
  to: "切层",
  tog: "切层开关",
  sk: "粘滞键",
  sl: "粘滞层",
  kt: "按键开关",
  lt: "层-按键",
  mt: "修饰-按键",
  mmv: "鼠标移动",
  msc: "鼠标滚动",
  bt: "蓝牙",
  out: "输出选择",
  ext_power: "外部电源",
  sys_reset: "重启",
  bootloader: "Bootloader",
  grv_esc: "Esc/`",
  trans: "透明",
  none: "无",
  caps_word: "大写锁定",
  key_repeat: "按键重复",
  studio_unlock: "解锁 Studio",
  user_macro: "用户宏",
  brightness_encoder: "亮度",
  enc_button_pair: "鼠标按键",
  enc_cam_mode: "相机拖动",
  enc_custom: "自定义旋钮",
  enc_key_pair: "按键对",
  enc_macro_pair: "旋钮宏",
  enc_move_pair: "鼠标移动",
  enc_scroll_pair: "鼠标滚动",
  l_r_encoder: "左右方向",
  mouse_encoder: "鼠标移动",
  paged_encoder: "翻页",
  scroll_encoder: "滚动",
  scroll_encoder_tk: "抖音滚动",
  sensor_rotate: "sensor_rotate",
  u_d_encoder: "上下方向",
  voice_key: "语音",
  volume_encoder: "音量",
};

export function normalizeBehaviorLookupKey(name: string): string {
  return name
    .trim()
    .toLowerCase()
    .replace(/[\s_\-./]+/g, "");
}

/** The table's own entry for `key`: names from outside (a share code, the keyboard) never reach Object's members. */
export const ownEntry = <T>(table: Readonly<Record<string, T>>, key: string): T | undefined =>
  Object.hasOwn(table, key) ? table[key] : undefined;

/** A behaviour's Chinese name, by its display name, else its identifier. */
export const behaviorNameZh = (b: { displayName: string; identifier: string }): string | undefined =>
  ownEntry(BEHAVIOR_NAME_ZH, b.displayName) ?? ownEntry(BEHAVIOR_NAME_ZH, b.identifier);

export function toBehaviorNode(name: string): string {
  const trimmed = name.trim();
  if (!trimmed) return "";
  return (
    ownEntry(STANDARD_BEHAVIOR_ALIASES, normalizeBehaviorLookupKey(trimmed)) ??
    ownEntry(BEHAVIOR_LABEL_TO_NODE, trimmed) ??
    trimmed
  );
}

export function toBehaviorLabel(name: string): string {
  return ownEntry(BEHAVIOR_NODE_TO_LABEL, toBehaviorNode(name)) ?? name;
}

export const parameterName = (name: string, chinese: boolean): string =>
  (chinese && ownEntry(PARAMETER_NAME_ZH, name)) || name;
