// The custom-layer backup taken before a firmware update and restored after it.
export * from "./record";
export * from "./storage";
export * from "./capture";
export * from "./restore";
export { keyboardCall, type KeyboardCall } from "./keyboard";
