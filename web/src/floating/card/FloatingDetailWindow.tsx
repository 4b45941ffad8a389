// The task card window's page: it follows the requests the capsule page hands over, tells the
// native side when it has rendered one (which shows the window), and fades the card in or out one
// frame after that answer.
import { useEffect, useRef, useState } from "react";
import { bridge } from "../../bridge";
import {
  floatingDetailAction,
  floatingGetDetail,
  type FloatingDetailAction,
  type FloatingDetailRequest,
} from "../../bridge/commands/floating";
import type { FloatingDetailView } from "../detailView";
import { FloatingDetailCard } from "./FloatingDetailCard";
import "../floating.css";

type Request = FloatingDetailRequest<FloatingDetailView>;

const act = (action: FloatingDetailAction) => void floatingDetailAction(action).catch(() => {});

export function FloatingDetailWindow() {
  const [request, setRequest] = useState<Request | null>(null);
  const [shownVisible, setShownVisible] = useState(false);
  const cardRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let mounted = true;
    let heard = false;
    let unlisten: (() => void) | null = null;
    bridge()
      .listen<Request | null>("floating-detail-update", (payload) => {
        heard = true;
        if (mounted) setRequest(payload);
      })
      .then(
        (stop) => {
          if (!mounted) return stop();
          unlisten = stop;
          floatingGetDetail<FloatingDetailView>().then(
            (stored) => mounted && !heard && setRequest(stored),
            () => {},
          );
        },
        () => {},
      );
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    if (!request) {
      setShownVisible(false);
      return;
    }
    const { view, revision } = request;
    const theme = view.model.theme;
    if (theme) document.documentElement.dataset.theme = theme;
    let current = true;
    let frame = 0;
    floatingDetailAction(view.focusRequested ? "ready-focus" : "ready", revision).then(
      () => {
        if (!current) return;
        frame = requestAnimationFrame(() => {
          if (!current) return;
          setShownVisible(view.visible);
          if (view.focusRequested) cardRef.current?.querySelector("button")?.focus();
        });
      },
      () => {},
    );
    return () => {
      current = false;
      cancelAnimationFrame(frame);
    };
  }, [request]);

  return (
    <div className="floating-shell" ref={cardRef}>
      {request && <FloatingDetailCard view={request.view} visible={shownVisible} action={act} />}
    </div>
  );
}
