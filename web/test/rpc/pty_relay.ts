// The pty relay as a FakeBridge, for page code under test in Node.
import { FakeBridge } from "../../src/bridge/fake";
import { createPtyRelay } from "./pty_relay_core.mjs";

export function ptyRelayBridge(): FakeBridge {
  const bridge = new FakeBridge();
  const relay = createPtyRelay((event, payload) => bridge.emit(event, payload));
  for (const command of ["serial_connect", "transport_send_data", "transport_close"]) {
    bridge.handle(command, (args) => relay.invoke(command, args));
  }
  return bridge;
}
