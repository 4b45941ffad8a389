// The pages reach the native side only through these wrappers (and the bridge's events).

export * from "./mainWindow";
export * from "./link";
export * from "./monitor";
export * from "./floating";
export * from "./downloads";
export * from "./observers";
export * from "./cli";
export * from "./clipboard";
export * from "./app";
