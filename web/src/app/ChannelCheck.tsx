import { useEffect, useState } from "react";
import { bridge } from "../bridge";

// A first page that proves the native channel: one command reply and one event.
export function ChannelCheck() {
  const [reply, setReply] = useState<string>("…");
  const [events, setEvents] = useState<string[]>([]);

  useEffect(() => {
    let stop = () => {};
    void bridge()
      .listen("main_window_shown", () => setEvents((e) => [...e, "main_window_shown"]))
      .then((u) => (stop = u));
    bridge()
      .invoke<boolean>("main_window_visible")
      .then((v) => setReply(`main_window_visible → ${JSON.stringify(v)}`))
      .catch((e) => setReply(`rejected: ${String(e)}`));
    return () => stop();
  }, []);

  return (
    <main className="channel-check">
      <h1>Dorvalink Studio</h1>
      <p data-testid="reply">{reply}</p>
      <p data-testid="events">{events.join(", ")}</p>
    </main>
  );
}
